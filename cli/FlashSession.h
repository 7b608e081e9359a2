// SPDX-License-Identifier: Apache-2.0
// One run of nxfwflash: scans for devices, chooses them, writes the image to
// each in a write thread of its own and reports as it goes. The same scan
// thread, write thread, sector planning and compatibility rule as the window;
// this is another view of them. Runs on the main thread with an event loop;
// the workers' requests are answered without waiting for it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "core/ScanDebounce.h"
#include "firmware/FirmwareVersion.h"
#include "history/ImagePolicy.h"
#include "protocol/WorkerHost.h"
#include "registry/DeviceRegistry.h"
#include "registry/DeviceView.h"

class TUpdateHistory;

// Exit statuses.
inline constexpr int ExitSucceeded = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitNothingToDo = 3;
inline constexpr int ExitLocked = 4;
inline constexpr int ExitHistoryRequired = 5;  // --require-history: the history cannot be written
inline constexpr int ExitInterrupted = 130;

// Result codes of devices that were chosen but not written.
inline constexpr std::int32_t rcDeviceNotFound = 20;
inline constexpr std::int32_t rcNotInBootloader = 21;
// A device on the bus that could not be opened or identified.
inline constexpr std::int32_t rcNotIdentified = 22;

class TFlashSession : public QObject, public IWorkerHost, public IRegistryHost, public IDeviceView {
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
  // A device was plugged in or removed: scan soon (after the burst, or at
  // the latest TScanDebounce::Ceiling after its first change).
  void DevicesChanged();
  // Records every attempt in `history` (a device chosen but not written
  // too) and logs the last record of every device found; its problems are
  // shown as errors. Before history.Start().
  void AttachHistory(TUpdateHistory& history);
  // What an image must be to be written here, and what is known of the
  // approved images; checked when the image is first read (before any
  // device is touched) and at every re-read.
  void UseImagePolicy(TImagePolicy policy, TApprovalKnowledge approvals);

  // Tells, once each, why plugged-in devices cannot be reached.
  TDriverAdvice& DriverAdvice() { return Registry.DriverAdvice; }

  // IWorkerHost, called from the worker threads.
  void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void PostDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) override;
  void PostProgress(TDevEntry& device, int percent) override;
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                            TImageOrigin& origin) override;
  bool StartApplicationChecked() const override { return Options.StartApplication; }
  bool DontCheckCompatibility() const override { return Options.DontCheckCompatibility; }

  // IRegistryHost: errors are shown, every line goes to the log file; an
  // update's end is shown as its result.
  void LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) override;
  void LogUpdateEnd(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void LogDeviceUpdateEnd(LogTone tone, const TLogDevice& device, const std::string& text) override;
  bool AutoWriteChecked() const override { return false; }
  IWorkerHost& WorkerHost() override { return *this; }

  // IDeviceView: the devices found, and the progress and result of updates.
  void DeviceAdded(TDevEntry& entry) override;
  void StatusChanged(TDevEntry&, const std::string&, LogTone) override {}
  void UpdateStarted(TDevEntry& entry) override;
  void UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome, bool deviceGone) override;
  void DeviceListChanged() override {}
  void DeviceRemoved(TDevEntry& entry) override;

 private:
  // The progress shown of a running update.
  struct TProgressShown {
    TDevEntry* Device;
    QElapsedTimer Clock;
    qint64 LastShownMs = -1;
  };

  // One scan against the devices already listed; new ones are reported.
  void Scan();
  bool CheckImage();
  bool WaitForDevices();
  bool ChosenPresent() const;
  // watch --port: whether the device sits at one of the ports named (any,
  // when none is).
  bool AtAChosenPort(const TDevEntry& entry) const;
  bool SwitchPending() const;
  void StartOrSettle(TDevEntry& entry);
  // --skip-recorded: asks the history first, then goes on with
  // WriteOrSkip, unless the device's last record wrote this image.
  void CheckRecorded(TDevEntry& entry);
  void WriteOrSkip(TDevEntry& entry);
  // The devices of the latest scan that could not be opened or identified
  // get a failed result, each once per appearance (watch: at a chosen port).
  void SettleUnidentified();
  TDeviceResult UnidentifiedResult(const TScanFailure& failure) const;
  // The result of a device that is not written: recorded, then shown.
  void Settle(const TDevEntry* entry, const TDeviceResult& result);
  void AddResult(const TDeviceResult& result);
  void Pump(std::chrono::milliseconds limit);
  void WaitForUpdates();
  int Finish(bool nothingToDo);

  // The log file gets the line with the device's number; the user, when
  // shown, with its serial text and port.
  void Log(LogTone tone, const TLogDevice& device, const std::string& text, bool show);
  void Log(LogTone tone, std::int32_t device, const std::string& text, bool show);
  TDeviceResult ResultFor(const TDevEntry& entry) const;

  TFlashOptions Options;
  IFlashReport& Report;
  QString LogsFolder;
  QElapsedTimer RunClock;
  bool Interrupted = false;
  bool ScanWanted = true;
  TScanDebounce ChangeDebounce;
  QTimer ChangeTimer;  // single shot: the changes seen call for a scan

  // watch: identities written or left alone in this run, not tried again.
  std::set<std::string> Done;
  // watch: identities whose attempt failed, not tried again until they have
  // left the bus.
  std::set<std::string> FailedHere;
  // Appearances of unidentified devices that have their result.
  std::set<std::string> UnidentifiedSettled;
  TFirmwareVersion ImageVersion;
  TImageOrigin ImageOrigin;
  TImagePolicy ImagePolicy;
  TApprovalKnowledge Approvals;
  TUpdateHistory* History = nullptr;
  int RecordsPending = 0;  // results waiting for their records to be committed
  // --skip-recorded: devices whose last record is being looked up.
  std::set<std::string> LookingUp;
  std::vector<std::unique_ptr<TProgressShown>> Running;
  std::vector<TDeviceResult> Results;
  // Last: it is shut down first, while everything it reports to still stands.
  TDeviceRegistry Registry;
};
