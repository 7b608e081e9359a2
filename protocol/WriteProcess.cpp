// SPDX-License-Identifier: Apache-2.0
#include "protocol/WriteProcess.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "link/DevEntry.h"
#include "link/DeviceChannel.h"
#include "link/TickCount.h"
#include "protocol/Compatibility.h"
#include "protocol/Exchanges.h"
#include "protocol/ReplyRules.h"
#include "protocol/ThreadHandOff.h"
#include "protocol/WorkerHost.h"

namespace {

// Carries one update from loading the image to the closing command. Execute resets the state and
// has the host load the blocks, PlanSectors lays them into FlashImage, and WriteSectors erases and
// writes from there through SectorExchange. Steps report through ResultCode and a few flags, which
// are plain members to be read after the thread has ended; the stop requests are atomic because
// they arrive during the run. Device must be set before the start.
constexpr std::uint32_t PartSize = kPartPayloadSize;
// FlashImage starts out filled with this value, so bytes that no block covers look erased, and a
// sector holding nothing else counts as empty.
constexpr std::uint8_t ErasedByte = 0xFF;

}  // namespace

TWriteThread::TWriteThread(IWorkerHost& host) : Host(host) {
  MarkHandOffAtThreadEnd(this);
}

TWriteThread::~TWriteThread() {
  // The running thread uses this object's members, so it must end before they are destroyed.
  wait();
  NXFW_HAPPENS_AFTER(this);
}

std::int32_t TWriteThread::Elapsed() const {
  // The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
  // present 0x10 give 0x20, or 32 ms.
  return static_cast<std::int32_t>(GetTickCount32() - StartTick);
}

void TWriteThread::Execute() {
  MarkHandOffAfterEndSignal(this);
  PrepareDeviceThreadTiming();
  // The reset leaves the three request flags alone, so a stop asked for before this point still
  // holds.
  Blocks.clear();
  ResultCode = rcSuccess;
  LastResponse = 0;
  StartedAt = QDateTime::currentDateTimeUtc();
  StartTick = GetTickCount32();
  FirstSector = -1;
  LastSector = -1;
  Sectors = {};
  FlashImage.clear();
  FStoppedByClose = false;
  FDeviceLost = false;
  ProtectedSectorMet = false;
  ImageVersion = {};
  ImageOrigin = {};
  CurrentSector = -1;
  SectorsWritten = SectorsSkipped = SectorsProtected = 0;
  try {
    switch (Host.LoadImage(Blocks, ImageVersion, ImageOrigin)) {
      case ImageLoadResult::Loaded:
        break;
      case ImageLoadResult::Failed:
        // A closing window no longer loads images.
        ResultCode = CloseRequested ? rcStopped : rcImageNotLoaded;
        FStoppedByClose = CloseRequested;
        break;
      case ImageLoadResult::Raised:
        ResultCode = rcRaised;
        break;
    }
    if (ResultCode == rcSuccess) {
      PlanSectors();
      // Incompatibility outranks a plan that failed.
      if (!IsCompatible(*Device)) {
        ResultCode = rcNotCompatible;
      }
      // PlanSectors reports failure only through ResultCode, so it is tested again before the
      // device is touched.
      if (ResultCode == rcSuccess) {
        WriteSectors();
      }
    }
  } catch (const std::exception&) {
    // Whatever was raised, the update has failed; the device is closed if it
    // was opened.
    ResultCode = rcRaised;
    DeviceClose(*Device);
  }
  // Reached after a caught exception too, so the blocks and the image are released either way.
  FreeFirmwareBlocks(Blocks);
  FlashImage.clear();
  FlashImage.shrink_to_fit();
  ElapsedMs = Elapsed();
  EndedAt = QDateTime::currentDateTimeUtc();
  NXFW_HAPPENS_BEFORE(this);
}

void TWriteThread::PlanSectors() {
  const TSectorSelection selection =
      SelectSectorTable(Device->ProcessorId, Device->BootloaderVersion.Suffix);
  // An unknown processor is only logged; the table returned for it is still used if it passes the
  // checks below.
  if (!selection.Known) {
    PostMessage(ltNormal, 56, Device->ProcessorId);
  }
  Sectors = selection.Table;
  FirstSector = selection.FirstSector;
  LastSector = selection.LastSector;
  // Everything below indexes Sectors up to LastSector, so the range has to be proven first.
  if (Sectors.empty() || FirstSector < 0 || LastSector < 0 || FirstSector > LastSector ||
      static_cast<std::size_t>(LastSector) >= Sectors.size()) {
    ResultCode = rcNoSectorTable;
    return;
  }
  const TFlashSector& last = Sectors[LastSector];
  // The image starts at flash address 0, not at the first sector, so an address is also its
  // offset. A last sector at 0x8000 of size 0x1000 makes 0x9000 bytes.
  FlashImage.assign(static_cast<std::size_t>(last.Start) + last.Size, ErasedByte);
  const std::uint64_t defaultPlace = Sectors[FirstSector].Start;
  for (const auto& block : Blocks) {
    // A negative address means the block names no place, and it goes to the start of the first
    // sector.
    const std::uint64_t place =
        block->Address >= 0 ? static_cast<std::uint64_t>(block->Address) : defaultPlace;
    // In an image of 0x9000 bytes, a block at 0x8F00 of size 0x200 would end at 0x9100 and is
    // refused. The second test keeps the copy from reading past the block's data.
    if (place + block->Size > FlashImage.size() || block->Data.size() < block->Size) {
      ResultCode = rcBlockOutsideFlash;
      return;
    }
    std::copy_n(block->Data.begin(), block->Size, FlashImage.begin() + place);
  }
  // Trailing empty sectors are never touched.
  while (LastSector >= FirstSector && !SectorHasData(LastSector)) {
    --LastSector;
  }
  if (LastSector < FirstSector) {
    ResultCode = rcNoDataToWrite;
    return;
  }
  // Empty sectors between the first and the last are counted too; WriteSectors adds their parts
  // when it skips them, so the progress can reach the full count.
  TotalParts = static_cast<std::int32_t>(
      (Sectors[LastSector].Start + Sectors[LastSector].Size - Sectors[FirstSector].Start) /
      PartSize);
}

bool TWriteThread::IsCompatible(const TDevEntry& entry) const {
  return IsCompatibleRule(Host.DontCheckCompatibility(), entry.FirmwareVersion.Family,
                          entry.BootloaderVersion.Version, ImageVersion.Family,
                          ImageVersion.Version);
}

bool TWriteThread::SectorHasData(std::int32_t sector) const {
  const TFlashSector& row = Sectors[sector];
  const auto first = FlashImage.begin() + row.Start;
  return std::any_of(first, first + row.Size, [](std::uint8_t b) { return b != ErasedByte; });
}

void TWriteThread::WriteSectors() {
  PostMessage(ltNormal, 51, FirstSector, LastSector);
  DoneParts = 0;
  if (!DeviceOpen(*Device)) {
    if (const std::string refusal = DeviceOpenRefusal(*Device); !refusal.empty()) {
      PostLog(ltError, refusal);
    }
    PostMessage(ltError, 52);
    ResultCode = rcOpenFailed;
    DeviceClose(*Device);
    return;
  }
  for (std::int32_t sector = FirstSector; sector <= LastSector; ++sector) {
    // Only a closing program sets FStoppedByClose. After a plain RequestStop the code is still
    // rcStopped, and OutcomeOf may then put it down to unplugging.
    if (StopRequested) {
      ResultCode = rcStopped;
      FStoppedByClose = CloseRequested;
      break;
    }
    CurrentSector = sector;
    PostMessage(ltNormal, 53, Elapsed(), sector);
    if (SectorHasData(sector)) {
      if (!EraseSector(sector)) {
        ResultCode = ProtectedSectorMet ? rcSectorProtected : rcEraseFailed;
        break;
      }
      if (!WriteSector(sector)) {
        // WriteSector returns false for several reasons, sorted out here: a protected sector comes
        // first, then closing, and what remains is a write failure.
        ResultCode = ProtectedSectorMet ? rcSectorProtected
                     : CloseRequested   ? rcStopped
                                        : rcWriteFailed;
        FStoppedByClose = ResultCode == rcStopped;
        break;
      }
      ++SectorsWritten;
    } else {
      PostMessage(ltNormal, 54, Elapsed(), sector);
      ++SectorsSkipped;
      DoneParts += Sectors[sector].Size / PartSize;
      PostProgress();
    }
  }
  // An exchange cut short by closing the window is a stop, not a device fault.
  if (Abandoned && ResultCode != rcSuccess) {
    ResultCode = rcStopped;
  }
  // The closing command needs the open device, so it goes out before DeviceClose. A success needs
  // no test of Abandoned, since Send refuses by itself.
  if (ResultCode == rcSuccess) {
    FinishSuccess();
  } else if (!Abandoned) {
    FinishFailure();
  }
  DeviceClose(*Device);
}

// Depends on the loaded image's family as well as the device, so it means something only after the
// image is loaded.
bool TWriteThread::NewerCommands() const {
  return NewerCommandSet(Device->ProcessorId, ImageVersion.Family,
                         Device->BootloaderVersion.Version);
}

bool TWriteThread::SectorExchange(std::span<const std::uint8_t> request, THeaderBytes& reply,
                                  bool& protectedSector) {
  // RunSectorExchange reaches the device only through these three callbacks, and each leaves the
  // device alone once Abandoned is set, even in the middle of an exchange.
  const TSectorExchangeResult result = RunSectorExchange(
      request, reply,
      [this](const std::uint8_t* data, std::uint32_t count) { return Send(data, count); },
      [this](std::uint8_t* buffer, std::uint32_t maxBytes,
             std::uint32_t timeoutMs) -> std::uint32_t {
        if (Abandoned) {
          return 0;
        }
        const std::int32_t read = DeviceRead(*Device, buffer, maxBytes, timeoutMs);
        // A negative result must become 0, as the cast would turn -1 into a count of 4294967295.
        return read > 0 ? static_cast<std::uint32_t>(read) : 0;
      },
      [this] {
        if (!Abandoned) {
          DeviceDiscardQueued(*Device);
        }
      });
  // Without a recorded code the earlier response stays, and UpdateEndOf relies on that to
  // recognise silence.
  if (result.RecordedCode) {
    LastResponse = *result.RecordedCode;
  }
  protectedSector = result.Outcome == SectorOutcome::Protected;
  if (protectedSector) {
    ++SectorsProtected;
  }
  return SectorAccepted(result.Outcome);
}

bool TWriteThread::EraseSector(std::int32_t sector) {
  PostMessage(ltNormal, 57, Elapsed(), sector);
  const THeaderBytes request = BuildEraseRequest(
      CommandSet(NewerCommands()).Erase, static_cast<std::uint16_t>(sector), Sectors[sector].Start);
  THeaderBytes reply{};
  bool protectedSector = false;
  const bool erased = SectorExchange(request, reply, protectedSector);
  if (protectedSector) {
    // The sector keeps its old content while the image needs it: writing on
    // could only end with a device that does not hold the image.
    PostMessage(ltError, 58, Elapsed());
    // Returning false alone would be taken for a failed erase; the flag makes WriteSectors report
    // rcSectorProtected.
    ProtectedSectorMet = true;
    return false;
  }
  if (erased) {
    PostMessage(ltNormal, 59, Elapsed(), sector);
  } else {
    PostMessage(ltError, 60, Elapsed(), sector);
  }
  return erased;
}

bool TWriteThread::WriteSector(std::int32_t sector) {
  PostMessage(ltNormal, 61, Elapsed(), sector);
  const TFlashSector& row = Sectors[sector];
  const std::int32_t parts = row.Size / PartSize;
  const LoaderCommand code = CommandSet(NewerCommands()).WritePart;
  // Kept from part to part: a failure reports what the last read left here.
  THeaderBytes reply{};
  bool written = true;
  for (std::int32_t part = 0; part < parts && written; ++part) {
    // Closing the program does not wait for the rest of the sector.
    if (CloseRequested) {
      return false;
    }
    PostPartLine(part, parts);
    // Serves both as the flash address in the request and as the offset into FlashImage. Part 2 of
    // a sector at 0x8000 lies at 0x8000 plus twice PartSize.
    const std::uint32_t address = row.Start + static_cast<std::uint32_t>(part) * PartSize;
    const TWritePartBytes request = BuildWritePartRequest(
        code, static_cast<std::uint16_t>(sector), address,
        std::span<const std::uint8_t, kPartPayloadSize>(FlashImage.data() + address, PartSize));
    bool protectedSector = false;
    written = SectorExchange(request, reply, protectedSector);
    if (protectedSector) {
      // The part was not programmed: the sector cannot hold the image.
      PostMessage(ltError, 63, Elapsed());
      ProtectedSectorMet = true;
      return false;
    }
    if (written) {
      ++DoneParts;
      PostProgress();
    }
  }
  if (written) {
    PostMessage(ltNormal, 64, Elapsed(), sector);
    return true;
  }
  const TLoaderPacket header = DecodeHeader(reply);
  PostMessage(ltError, 65, Elapsed(), sector, header.Length, header.HeaderLength, header.Code,
              header.Index, header.Address);
  return false;
}

bool TWriteThread::Send(const std::uint8_t* data, std::uint32_t count) {
  // Tested first so that giving up on purpose is not recorded as a lost device.
  if (Abandoned) {
    return false;
  }
  if (!DeviceWrite(*Device, data, count)) {
    FDeviceLost = true;
    return false;
  }
  return true;
}

void TWriteThread::SendClosingCommand(LoaderCommand code) {
  const THeaderBytes request = BuildConstantRequest(code);
  // A failure here does not change ResultCode: an image already written remains a success even if
  // the device goes away now.
  if (Send(request.data(), request.size())) {
    std::vector<std::uint8_t> reply(kFinishExchange.MaxBytes);
    DeviceRead(*Device, reply.data(), kFinishExchange.MaxBytes, kFinishExchange.TimeoutMs);
  }
}

void TWriteThread::FinishSuccess() {
  SendClosingCommand(lcFinishSuccess);
  // Asked only now, so the setting as it stands at the end of the update counts.
  if (Host.StartApplicationChecked()) {
    PostMessage(ltNormal, 55);
    SendClosingCommand(lcStartApplication);
  }
}

void TWriteThread::FinishFailure() {
  SendClosingCommand(lcFinishFailure);
}

void TWriteThread::PostLog(LogTone tone, const std::string& text) {
  LogText = text;
  LogLevel = tone;
  Host.PostDeviceLine(LogLevel, Device->LogDevice(), LogText);
}

void TWriteThread::PostPartLine(std::int32_t part, std::int32_t parts) {
  LogText = FormatMessage(62, Elapsed(), part, parts);
  LogLevel = ltNormal;
  Host.PostPartLine(LogLevel, Device->LogDevice(), LogText);
}

void TWriteThread::PostProgress() {
  // The fraction is cut off, so 3 of 8 parts show as 37. With no parts planned the result is 0
  // instead of a division by zero.
  const int percent =
      TotalParts > 0 ? static_cast<int>(static_cast<double>(DoneParts) / TotalParts * 100.0) : 0;
  Host.PostProgress(*Device, percent);
}
