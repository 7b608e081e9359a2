// SPDX-License-Identifier: Apache-2.0
// One firmware update of one device in bootloader mode, in a thread of its
// own: re-reads the image through the window, lays it over the device's
// sector table, checks compatibility, then erases and writes every sector
// that holds data and tells the bootloader how it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <QDateTime>
#include <QThread>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareVersion.h"
#include "messages/Language.h"
#include "protocol/LoaderPacket.h"
#include "protocol/SectorMap.h"
#include "protocol/WorkerHost.h"

class IWorkerHost;
class TDevEntry;

class TWriteThread : public QThread {
  Q_OBJECT

 public:
  // Result codes. 7 and 8 belong to the device scan.
  static constexpr std::int32_t rcSuccess = 0;
  static constexpr std::int32_t rcImageNotLoaded = 1;
  static constexpr std::int32_t rcNoSectorTable = 2;
  static constexpr std::int32_t rcBlockOutsideFlash = 3;
  static constexpr std::int32_t rcNoDataToWrite = 4;
  static constexpr std::int32_t rcEraseFailed = 5;
  static constexpr std::int32_t rcWriteFailed = 6;
  static constexpr std::int32_t rcNotCompatible = 9;
  static constexpr std::int32_t rcOpenFailed = 10;  // the device could not be opened
  static constexpr std::int32_t rcStopped = 11;     // the device went away, or the window closed
  static constexpr std::int32_t rcRaised = 12;      // an error was raised inside the run
  // A sector the image needs answered "protected": it keeps what it held, so
  // the device does not hold the image.
  static constexpr std::int32_t rcSectorProtected = 13;

  explicit TWriteThread(IWorkerHost& host);
  ~TWriteThread() override;

  // The device has gone: stop before the next sector.
  void RequestStop() { StopRequested = true; }
  // The program is closing: stop after the exchange in progress and tell the
  // device that the update failed.
  void RequestClose() {
    CloseRequested = true;
    StopRequested = true;
  }
  // The window is closing and no device may be spoken to: stop at once.
  void Abandon() {
    Abandoned = true;
    StopRequested = true;
  }
  // True when the update ended unfinished because the program closed.
  bool StoppedByClose() const { return FStoppedByClose; }
  // True when the open device stopped taking bytes: it was unplugged (or its
  // link failed) during the update.
  bool DeviceLost() const { return FDeviceLost; }
  // The image this run loaded, and which one it was; empty before the load.
  const TFirmwareVersion& LoadedImage() const { return ImageVersion; }
  const TImageOrigin& LoadedImageOrigin() const { return ImageOrigin; }

  TDevEntry* Device = nullptr;  // set before the thread starts; not owned

  // Read by the window after the run.
  std::int32_t ResultCode = 0;
  std::uint32_t LastResponse = 0;
  std::int32_t ElapsedMs = 0;
  // When the run started and ended (UTC).
  QDateTime StartedAt;
  QDateTime EndedAt;
  // What the run did: sectors erased and written, sectors left alone as
  // empty, and "protected" answers (the first one ends the run).
  std::int32_t SectorsWritten = 0;
  std::int32_t SectorsSkipped = 0;
  std::int32_t SectorsProtected = 0;

  // The sector being written, -1 before the first; readable while it runs.
  std::atomic<std::int32_t> CurrentSector = -1;

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void PlanSectors();
  bool IsCompatible(const TDevEntry& entry) const;
  void WriteSectors();
  bool SectorHasData(std::int32_t sector) const;
  bool EraseSector(std::int32_t sector);
  bool WriteSector(std::int32_t sector);
  void FinishSuccess();
  void FinishFailure();
  // Sends a closing command and reads (without examining) its reply.
  void SendClosingCommand(LoaderCommand code);
  // Writes to the open device; a refusal while not abandoned means the device
  // has gone.
  bool Send(const std::uint8_t* data, std::uint32_t count);
  bool NewerCommands() const;
  // One sector exchange; records the last response code.
  bool SectorExchange(std::span<const std::uint8_t> request, THeaderBytes& reply,
                      bool& protectedSector);

  std::int32_t Elapsed() const;
  void PostLog(LogTone tone, const std::string& text);
  template <class... Args>
  void PostMessage(LogTone tone, int message, const Args&... args) {
    PostLog(tone, FormatMessage(message, args...));
  }
  // One of the "Part N of M" lines of a sector being written.
  void PostPartLine(std::int32_t part, std::int32_t parts);
  void PostProgress();

  IWorkerHost& Host;
  std::atomic<bool> StopRequested = false;
  std::atomic<bool> CloseRequested = false;
  std::atomic<bool> Abandoned = false;
  bool FStoppedByClose = false;
  bool FDeviceLost = false;
  bool ProtectedSectorMet = false;

  TFirmwareBlockList Blocks;
  TFirmwareVersion ImageVersion;
  TImageOrigin ImageOrigin;
  std::vector<std::uint8_t> FlashImage;
  std::uint32_t StartTick = 0;
  std::int32_t FirstSector = -1;
  std::int32_t LastSector = -1;
  std::span<const TFlashSector> Sectors;
  std::string LogText;
  LogTone LogLevel = ltNormal;
  std::int32_t TotalParts = 0;
  std::int32_t DoneParts = 0;
};
