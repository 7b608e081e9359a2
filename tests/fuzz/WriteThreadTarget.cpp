// SPDX-License-Identifier: Apache-2.0
// A firmware update against a bootloader whose answers the input scripts:
// done, protected, locked, refusing, silent, cut short, with a wrong echo,
// late, with more bytes reported than sent, or made-up bytes. The input:
//   u8 setup: bit 0 "Start application", bits 1-2 the image's sectors less
//     one (1 to 4), bit 3 an empty sector among them, bits 4-7 a body seed;
//   then per packet the thread sends: u8 answer (below), u8 timing (low four
//     bits: status polls that see nothing yet; high four bits: bytes reported
//     beyond those waiting);
//   answer % 12: 0-3 done, 4 protected, 5 locked, 6 another code (u8 follows),
//     7 silent, 8 short (u8 length follows), 9 wrong index, 10 wrong address,
//     11 raw bytes (u8 length % 40, then the bytes).
// An exhausted input answers done, at once.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareImageBuilder.h"
#include "link/DevEntry.h"
#include "link/TickCount.h"
#include "messages/Language.h"
#include "protocol/WriteProcess.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/link/ScriptedDevice.h"
#include "tests/workers/ScriptedBootloader.h"

namespace {

constexpr std::uint32_t TableEProcessor = 0x26013F37;
constexpr std::uint32_t SectorSize = 4096;  // sectors 10 to 17 of table E

class TFuzzHost : public IWorkerHost {
 public:
  void PostLogLine(LogTone tone, std::int32_t, const std::string&) override {
    FUZZ_CHECK(tone == ltNormal || tone == ltError);
  }
  void PostProgress(TDevEntry&, int percent) override {
    FUZZ_CHECK(percent >= 0 && percent <= 100);
    FUZZ_CHECK(Progress.empty() || percent >= Progress.back());
    Progress.push_back(percent);
  }
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                            TImageOrigin&) override {
    std::vector<std::uint8_t> copy = Image;
    return ParseFirmwareImage(copy, version, blocks, [](const std::string&) {})
               ? ImageLoadResult::Loaded
               : ImageLoadResult::Failed;
  }
  bool StartApplicationChecked() const override { return StartApplication; }
  bool DontCheckCompatibility() const override { return false; }

  std::vector<std::uint8_t> Image;
  std::vector<int> Progress;
  bool StartApplication = false;
};

class TWriteHere : public TWriteThread {
 public:
  using TWriteThread::TWriteThread;
  void Run() { run(); }
};

TScriptedAnswer NextAnswer(TFuzzInput& input, bool& raw) {
  TScriptedAnswer answer;
  if (input.Empty()) {
    return answer;
  }
  const std::uint8_t kind = input.U8() % 12;
  const std::uint8_t timing = input.U8();
  answer.LatePolls = timing & 0x0F;
  answer.ExtraReported = timing >> 4;
  switch (kind) {
    case 4:
      answer.Kind = TScriptedAnswer::Protected;
      break;
    case 5:
      answer.Kind = TScriptedAnswer::Locked;
      break;
    case 6:
      // A refusal: the codes that accept are answers of their own.
      answer.Kind = TScriptedAnswer::OtherCode;
      answer.Code = input.U8();
      if (answer.Code == lrDone || answer.Code == lrProtected) {
        ++answer.Code;
      }
      break;
    case 7:
      answer.Kind = TScriptedAnswer::Silent;
      break;
    case 8:
      answer.Kind = TScriptedAnswer::Short;
      answer.Bytes = input.U8() % kPacketHeaderSize;
      break;
    case 9:
      answer.Kind = TScriptedAnswer::WrongIndex;
      break;
    case 10:
      answer.Kind = TScriptedAnswer::WrongAddress;
      break;
    case 11: {
      answer.Kind = TScriptedAnswer::Raw;
      const auto bytes = input.Take(input.U8() % 40);
      answer.Data.assign(bytes.begin(), bytes.end());
      raw = true;
      break;
    }
    default:
      break;
  }
  return answer;
}

bool IsSectorRequest(std::uint16_t code) {
  return code == lcEraseSector || code == lcEraseSectorEx || code == lcWritePart ||
         code == lcWritePartEx;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CurrentLanguage = LanguageEnglish;
  SetInstantPausesForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t setup = input.U8();
  const std::uint32_t sectors = 1 + ((setup >> 1) & 3);
  std::vector<std::uint8_t> body(sectors * SectorSize);
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<std::uint8_t>((i * 7 + (setup >> 4)) % 0xFF);  // never 0xFF
  }
  if ((setup & 8) && sectors > 2) {
    std::fill_n(body.begin() + SectorSize, SectorSize, 0xFF);
  }

  bool rawBefore = false;
  bool protectedAnswered = false;  // to a sector request, with no made-up bytes before it
  TScriptedBootloader device(TableEProcessor, [&](const TLoaderPacket& request, int) {
    const bool rawSoFar = rawBefore;
    TScriptedAnswer answer = NextAnswer(input, rawBefore);
    if (answer.Kind == TScriptedAnswer::Protected && IsSectorRequest(request.Code) && !rawSoFar &&
        !protectedAnswered) {
      protectedAnswered = true;
    }
    return answer;
  });
  TFuzzHost host;
  host.StartApplication = (setup & 1) != 0;
  host.Image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", body);
  TDevEntry entry(ScriptedDeviceSerial, 0, dkFtdi);
  entry.BootloaderMode = true;
  entry.ProcessorId = TableEProcessor;
  entry.FirmwareVersion.Parse("NXSV-10.70");
  entry.BootloaderVersion.Parse("NXBL-1.05");
  TWriteHere writer(host);
  writer.Device = &entry;
  {
    TScriptedDeviceTables tables(device);
    writer.Run();
  }

  const std::int32_t code = writer.ResultCode;
  FUZZ_CHECK(device.Malformed == 0);
  FUZZ_CHECK(device.Opens == 1 && !device.IsOpen);
  FUZZ_CHECK(entry.FtdiHandle == nullptr);
  FUZZ_CHECK(code == TWriteThread::rcSuccess || code == TWriteThread::rcEraseFailed ||
             code == TWriteThread::rcWriteFailed || code == TWriteThread::rcSectorProtected);
  FUZZ_CHECK(writer.SectorsProtected <= 1);
  // A sector the image needs that answers "protected" is never passed over.
  if (protectedAnswered) {
    FUZZ_CHECK(code == TWriteThread::rcSectorProtected);
  }
  if (code == TWriteThread::rcSectorProtected) {
    FUZZ_CHECK(writer.LastResponse == lrProtected);
  }
  if (code != TWriteThread::rcSuccess) {
    FUZZ_CHECK(device.Closings == std::vector<std::uint16_t>{lcFinishFailure});
    return 0;
  }
  // Reported as written: the device holds the image, sector by sector,
  // unless made-up bytes may have told the thread so.
  std::vector<std::uint16_t> closings{lcFinishSuccess};
  if (host.StartApplication) {
    closings.push_back(lcStartApplication);
  }
  FUZZ_CHECK(device.Closings == closings);
  FUZZ_CHECK(!host.Progress.empty() && host.Progress.back() == 100);
  if (rawBefore) {
    return 0;
  }
  const std::uint32_t first = device.Selection.Table[device.Selection.FirstSector].Start;
  for (std::uint32_t sector = 0; sector < sectors; ++sector) {
    const auto image = body.begin() + sector * SectorSize;
    if (std::all_of(image, image + SectorSize, [](std::uint8_t b) { return b == 0xFF; })) {
      continue;
    }
    FUZZ_CHECK(
        std::equal(image, image + SectorSize, device.Flash.begin() + first + sector * SectorSize));
  }
  return 0;
}
