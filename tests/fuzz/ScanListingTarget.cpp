// SPDX-License-Identifier: Apache-2.0
// The device lists and counts the two driver libraries report, as the scan
// reads them. The input scripts every listing call in the order the scan
// makes them:
//   count calls (FT_CreateDeviceInfoList, SV_GetListDevices without records):
//     u8 status (0xF0 and above: that failure status, else success),
//     u8 form (below 0xF0: the count is form % 32; else a u32 count follows);
//   entry calls: u8 status as above, u16 count reported, then for each entry
//     that fits the room given: FTDI u8 description choice (bit 0 "Navrix",
//     bit 1 empty, else 64 raw bytes follow) and 16 raw serial bytes; NXUSB
//     25 raw record bytes.
// An exhausted input answers success with no devices. No device behind a
// listing opens, so every listed device the scan takes is a failure.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/DeviceList.h"
#include "link/TickCount.h"
#include "messages/Language.h"
#include "protocol/ReadVersion.h"
#include "protocol/WorkerHost.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/ScanHere.h"
#include "tests/link/ScriptedDriver.h"

namespace {

constexpr char kListedDescription[] = "Navrix";

DriverStatus Status(TFuzzInput& input) {
  const std::uint8_t status = input.U8();
  return status >= 0xF0 ? status : StatusOk;
}

std::uint32_t Count(TFuzzInput& input) {
  const std::uint8_t form = input.U8();
  return form < 0xF0 ? form % 32 : input.U32();
}

class TFuzzListing : public IListingScript {
 public:
  explicit TFuzzListing(TFuzzInput& input) : Input(input) {}

  DriverStatus FtdiCount(std::uint32_t& count) override {
    const DriverStatus status = Status(Input);
    count = Count(Input);
    return status;
  }

  DriverStatus FtdiNodes(FtDeviceListInfoNode* nodes, std::uint32_t& count) override {
    const DriverStatus status = Status(Input);
    const std::uint32_t room = count;
    count = Input.U16();
    FtdiListed.clear();
    for (std::uint32_t i = 0; i < std::min(room, count); ++i) {
      FtDeviceListInfoNode& node = nodes[i];
      node = FtDeviceListInfoNode{};
      const std::uint8_t choice = Input.U8();
      if (choice & 1) {
        std::strcpy(node.Description, kListedDescription);
      } else if (!(choice & 2)) {
        Fill(node.Description, sizeof node.Description);
      }
      Fill(node.SerialNumber, sizeof node.SerialNumber);
      if (FieldText(node.Description) == kListedDescription) {
        FtdiListed.emplace_back(FieldText(node.SerialNumber));
      }
    }
    return status;
  }

  DriverStatus NxUsbList(NxUsbDeviceRecord* records, std::uint32_t& count) override {
    const DriverStatus status = Status(Input);
    if (records == nullptr) {
      count = Count(Input);
      return status;
    }
    const std::uint32_t room = count;
    count = Input.U16();
    NxUsbListed.clear();
    for (std::uint32_t i = 0; i < std::min(room, count); ++i) {
      Fill(records[i].Bytes, sizeof records[i].Bytes);
      NxUsbListed.emplace_back(records[i].SerialText());
    }
    return status;
  }

  // The serial texts of the last entry call of each library that the scan
  // may take its devices from.
  std::vector<std::string> FtdiListed;
  std::vector<std::string> NxUsbListed;

 private:
  template <class Byte>
  void Fill(Byte* field, std::size_t size) {
    const auto bytes = Input.Take(size);
    std::memcpy(field, bytes.data(), bytes.size());
  }

  TFuzzInput& Input;
};

class TSilentHost : public TScanOnlyHost {
 public:
  void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) override {
    // A listing that fails, or a count no bus can have, is message 37.
    FUZZ_CHECK(tone == ltError && deviceNumber == 0);
    FUZZ_CHECK(text == MessageText(CurrentLanguage, 37));
  }
};

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CurrentLanguage = LanguageEnglish;
  SetInstantPausesForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  TFuzzListing listing(input);
  TSilentHost host;
  TDeviceList known;
  std::recursive_mutex lock;
  TScanHere scan(host, known, lock);
  {
    TScriptedDriverTables tables(listing);
    scan.Run();
  }
  FUZZ_CHECK(scan.NewDevices.empty());
  std::size_t ftdi = 0;
  std::size_t nxusb = 0;
  for (const TScanFailure& failure : scan.Failures) {
    FUZZ_CHECK(failure.ResultCode == TReadVersion::rcOpenFailed);
    if (failure.Device.Kind == dkFtdi) {
      FUZZ_CHECK(nxusb == 0);  // the FTDI devices come first
      FUZZ_CHECK(Contains(listing.FtdiListed, failure.Device.SerialText));
      ++ftdi;
    } else {
      FUZZ_CHECK(Contains(listing.NxUsbListed, failure.Device.SerialText));
      ++nxusb;
    }
  }
  FUZZ_CHECK(ftdi <= listing.FtdiListed.size());
  FUZZ_CHECK(nxusb <= listing.NxUsbListed.size());
  return 0;
}
