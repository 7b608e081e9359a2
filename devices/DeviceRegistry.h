// The devices the window knows: their entries and panels, the scan cycle
// that finds them, and the start and end of their firmware updates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "devices/DeviceWindow.h"
#include "link/DeviceList.h"
#include "link/DriverChecks.h"
#include "messages/Language.h"

class QAbstractButton;
class TReadVersion;
class TUpdateHistory;
class TWriteThread;

// The listed devices by the state of their updates.
struct TDeviceCounts {
  int Listed = 0;
  int Updating = 0;
  int Done = 0;    // latest update succeeded
  int Failed = 0;  // latest update failed
};

class TDeviceRegistry : public QObject {
  Q_OBJECT

 public:
  explicit TDeviceRegistry(IDeviceWindow& window);
  // Closes and frees every entry; Shutdown must have run.
  ~TDeviceRegistry() override;

  // Starts a scan unless one runs; true in both cases.
  bool StartScan();
  // The devices have changed: a scan, and devices that failed are given
  // their full round of retries again.
  void ScanForDeviceChange();
  bool ScanRunning() const { return ScanThread != nullptr; }
  // How many updates are running.
  int UpdatesRunning();
  // Main thread only.
  TDeviceCounts Counts() const;

  // After a scan in which a device failed, it is questioned again after each
  // of these pauses in turn while it stays attached; then only a device
  // change brings the next scan.
  void SetRetryDelays(std::vector<std::chrono::milliseconds> delays) {
    RetryDelays = std::move(delays);
  }

  // The handler of every panel's update button.
  void UpdateButtonClick(QAbstractButton* sender);
  void StartUpdate(TDevEntry& entry);

  // Where updates are recorded and devices' last updates looked up; none:
  // nothing is recorded. Must outlive every update and Shutdown.
  void UseHistory(TUpdateHistory* history) { History = history; }

  // The status line of the entry's panel; nothing for an entry without one.
  void SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone);

  // The window is closing: the scan stops at once, every update at its next
  // exchange, telling its device that it failed; their pending requests are
  // served until all have ended, each stopped update is logged, then every
  // entry is closed and freed.
  void Shutdown();

  TDeviceList Devices;
  std::recursive_mutex DeviceListLock;
  // Tells, once each, why plugged-in devices cannot be reached.
  TDriverAdvice DriverAdvice;

 signals:
  // Emitted when a scan's results have been taken over, the history lines of
  // the devices it found included (tests wait on it).
  void scanFinished();
  // Emitted when an update's result has been shown.
  void updateFinished(std::int32_t serialNumber, std::int32_t resultCode);
  // A device was listed or removed, or an update started or ended.
  void deviceStateChanged();

 private:
  void ScanThreadTerminate(TReadVersion* thread);
  // The thread has ended: its record is committed, then its end is shown.
  void WriteThreadFinished(TWriteThread* thread);
  void WriteThreadTerminate(TWriteThread* thread);
  void CreateDevicePanel(TDevEntry& entry);
  // `lookedUp` runs once the device's history line is logged (at once
  // without a history).
  void AdoptNewDevice(std::unique_ptr<TDevEntry> entry, const std::function<void()>& lookedUp);
  void RemoveMissingIdleEntries();
  void ReportScanFailures(const TReadVersion& thread);
  void ScheduleRetry(bool failed);
  // The device area's height follows the panels; the window hears of it.
  void DevicesChanged();
  template <class... Args>
  void LogMessage(LogTone tone, std::int32_t device, int message, const Args&... args) {
    Window.LogDeviceText(tone, device, FormatMessage(message, args...));
  }

  IDeviceWindow& Window;
  TUpdateHistory* History = nullptr;
  TReadVersion* ScanThread = nullptr;
  bool Closing = false;
  QTimer RetryTimer;
  std::vector<std::chrono::milliseconds> RetryDelays{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  std::size_t RetryRound = 0;
};
