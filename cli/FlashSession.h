// One run of nxfwflash: scans for devices, chooses them, writes the image to
// each in a write thread of its own and reports as it goes. The same scan
// thread, write thread, sector planning and compatibility rule as the window;
// this is another view of them. Runs on the main thread with an event loop;
// the workers' requests are answered without waiting for it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "firmware/FirmwareVersion.h"
#include "link/DeviceList.h"
#include "link/DriverChecks.h"
#include "protocol/WorkerHost.h"

class TUpdateHistory;
class TWriteThread;

// Exit statuses.
inline constexpr int ExitSucceeded = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitNothingToDo = 3;
inline constexpr int ExitLocked = 4;
inline constexpr int ExitInterrupted = 130;

// Result codes of devices that were chosen but not written.
inline constexpr std::int32_t rcDeviceNotFound = 20;
inline constexpr std::int32_t rcNotInBootloader = 21;

class TFlashSession : public QObject, public IWorkerHost {
  Q_OBJECT

 public:
  // `logsFolder`: where the daily log file goes; empty for none.
  TFlashSession(const TFlashOptions& options, IFlashReport& report, QString logsFolder);
  ~TFlashSession() override;

  int RunList();
  int RunWrite();
  int RunWatch();

  // Ctrl-C or the end of the session: running updates stop at their next
  // exchange and tell their devices that they failed.
  void Interrupt();
  // A device was plugged in or removed: scan soon.
  void DevicesChanged();
  // Records every update in `history` and logs the last record of every
  // device found; its problems are shown as errors. Before history.Start().
  void AttachHistory(TUpdateHistory& history);

  // Tells, once each, why plugged-in devices cannot be reached.
  TDriverAdvice DriverAdvice;

  // IWorkerHost, called from the worker threads.
  void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void PostProgress(TDevEntry& device, int percent) override;
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                            TImageOrigin& origin) override;
  bool StartApplicationChecked() const override { return Options.StartApplication; }
  bool DontCheckCompatibility() const override { return Options.DontCheckCompatibility; }

 private:
  struct TUpdate {
    TDevEntry* Device;
    TWriteThread* Thread;
    QElapsedTimer Clock;
    qint64 LastShownMs = -1;
  };

  // One scan against the devices already known; new ones are reported and
  // kept, vanished ones dropped (unless being written).
  void Scan();
  bool CheckImage();
  bool WaitForDevices();
  bool ChosenPresent() const;
  bool SwitchPending() const;
  void ChooseAndStart(std::vector<TDevEntry*>& chosen);
  void StartOrSettle(TDevEntry& entry);
  void Start(TDevEntry& entry);
  // The thread has ended: its record is committed, then its result shown.
  void Finished(TWriteThread* thread);
  void Settle(TWriteThread* thread);
  void AddResult(const TDeviceResult& result);
  void Pump(std::chrono::milliseconds limit);
  void WaitForUpdates();
  int Finish(bool nothingToDo);

  void Log(LogTone tone, std::int32_t device, const std::string& text, bool show);
  TDeviceResult ResultFor(const TDevEntry& entry) const;

  TFlashOptions Options;
  IFlashReport& Report;
  TUpdateHistory* History = nullptr;
  QString LogsFolder;
  QElapsedTimer RunClock;
  bool Interrupted = false;
  bool ScanWanted = true;

  TDeviceList Known;  // every device seen and still listed
  std::recursive_mutex KnownLock;
  std::set<std::string> Done;  // watch: identities already written in this run
  TFirmwareVersion ImageVersion;
  std::vector<std::unique_ptr<TUpdate>> Updates;
  std::vector<TDeviceResult> Results;
};
