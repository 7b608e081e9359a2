// SPDX-License-Identifier: Apache-2.0
// A device that opens, identified by the scan, answering whatever the input
// says to each request it gets (the bootloader probe, the firmware's
// "FL_READ_VERSION$" and "START_BOOT_LOADER", the loader version and the
// processor id). The input:
//   u8 setup: bit 0 the device does not open, bit 1 firmware devices are
//     asked to start their bootloader;
//   then per request: u8 timing (low four bits: status polls that see
//     nothing yet; high four bits: bytes reported beyond those waiting),
//     u16 length (% 1100), the reply's bytes.
// An exhausted input answers nothing.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/DeviceList.h"
#include "link/KernelSerialList.h"
#include "link/TickCount.h"
#include "messages/Language.h"
#include "protocol/ReadVersion.h"
#include "protocol/WorkerHost.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/ScanHere.h"
#include "tests/link/ScriptedDevice.h"

namespace {

class TFuzzDevice : public TQueuedDeviceScript {
 public:
  explicit TFuzzDevice(TFuzzInput& input, bool opens) : Input(input), Opens(opens) {}

  bool Open() override {
    if (Opens) {
      ++OpenCount;
    }
    return Opens;
  }
  void Close() override { ++CloseCount; }
  DriverStatus Write(std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
    written = static_cast<std::uint32_t>(bytes.size());
    const std::uint8_t timing = Input.U8();
    const auto reply = Input.Take(Input.U16() % 1100);
    Replies.Send(reply, timing & 0x0F, timing >> 4);
    Longest = std::max(Longest, reply.size());
    return StatusOk;
  }

  int OpenCount = 0;
  int CloseCount = 0;
  std::size_t Longest = 0;

 private:
  TFuzzInput& Input;
  bool Opens;
};

// Lines a scan of one device may log: the driver's failure (37), none
// answering the processor id (38), the bootloader switch (39 to 43).
class TFuzzHost : public TScanOnlyHost {
 public:
  void PostLogLine(LogTone tone, std::int32_t, const std::string& text) override {
    FUZZ_CHECK(tone == ltNormal || tone == ltError);
    bool known = false;
    for (int message : {37, 38, 39, 40, 41, 43}) {
      known = known || text == MessageText(CurrentLanguage, message);
    }
    const std::string unknownReply = MessageText(CurrentLanguage, 42);
    known = known || text.starts_with(unknownReply.substr(0, unknownReply.find('%')));
    FUZZ_CHECK(known);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CurrentLanguage = LanguageEnglish;
  SetInstantPausesForTesting(true);
  // The one device is the scripted one: no serial nodes of this computer.
  SetKernelSerialEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t setup = input.U8();
  TFuzzDevice device(input, (setup & 1) == 0);
  TFuzzHost host;
  TDeviceList known;
  std::recursive_mutex lock;
  TScanHere scan(host, known, lock);
  scan.SwitchFirmwareDevices = (setup & 2) != 0;
  {
    TScriptedDeviceTables tables(device);
    scan.Run();
  }
  // Every device opened is closed again, and it is either identified or a
  // failure, never both.
  FUZZ_CHECK(device.CloseCount >= device.OpenCount);
  FUZZ_CHECK(scan.NewDevices.size() + scan.Failures.size() <= 1);
  if (device.OpenCount == 0) {
    FUZZ_CHECK(scan.NewDevices.empty());
    return 0;
  }
  for (const TScanFailure& failure : scan.Failures) {
    FUZZ_CHECK(failure.ResultCode == TReadVersion::rcNoAnswer);
  }
  for (const auto& entry : scan.NewDevices) {
    FUZZ_CHECK(entry->SerialText == ScriptedDeviceSerial);
    FUZZ_CHECK(entry->FtdiHandle == nullptr);
    // Texts come from the replies and are no longer than they were.
    FUZZ_CHECK(entry->FirmwareVersion.FormatVersion().size() <= device.Longest + 32);
    FUZZ_CHECK(entry->BootloaderVersion.FormatVersion().size() <= device.Longest + 32);
    if (!entry->BootloaderMode) {
      FUZZ_CHECK(entry->ProcessorId == 0);
    }
    FUZZ_CHECK(!(entry->ReconnectRequired && !scan.SwitchFirmwareDevices));
  }
  return 0;
}
