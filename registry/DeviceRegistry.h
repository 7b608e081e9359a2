// SPDX-License-Identifier: Apache-2.0
// The listed devices: their entries, the scan cycle that finds them, and the
// start and end of their firmware updates. Widget-free: the front end that
// runs it logs and serves the worker threads (IRegistryHost); a view shows
// each device's state (IDeviceView). Main thread only, except where a member
// says otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "link/DeviceList.h"
#include "link/DriverChecks.h"
#include "messages/Language.h"
#include "protocol/ReadVersion.h"
#include "registry/DeviceView.h"

class TUpdateHistory;
class TWriteThread;

// One appearance of a device that a scan could not open or identify: the
// same text for it scan after scan while it stays where it is.
std::string AppearanceKey(const TScanFailure& failure);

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
  explicit TDeviceRegistry(IRegistryHost& host);
  // Closes and frees every entry.
  ~TDeviceRegistry() override;

  // Where the devices' state is shown; before the first scan. Must outlive
  // the registry's Shutdown.
  void ShowIn(IDeviceView& view) { View = &view; }
  // Where updates are recorded and devices' last updates looked up; none:
  // nothing is recorded. Must outlive every update and Shutdown.
  void UseHistory(TUpdateHistory* history) { History = history; }
  // False: scans identify a device in its firmware but do not send it to
  // its bootloader.
  void SetSwitchFirmwareDevices(bool on) { SwitchFirmwareDevices = on; }
  // The device is not sent to its bootloader again by later scans (it was
  // started in its application on purpose).
  void KeepInFirmware(const TDeviceIdentity& device) { KeptInFirmware.push_back(device); }
  // After a scan in which a device failed, it is questioned again after each
  // of these pauses in turn while it stays attached; then only a device
  // change brings the next scan.
  void SetRetryDelays(std::vector<std::chrono::milliseconds> delays) {
    RetryDelays = std::move(delays);
  }

  // Starts a scan unless one runs (true); false once shut down.
  bool StartScan();
  // The devices have changed: a scan, and devices that failed are given
  // their full round of retries again.
  void ScanForDeviceChange();
  bool ScanRunning() const { return ScanThread != nullptr; }
  // Forgets the idle devices that were sent to their bootloader, so that the
  // next scan questions them anew when they come back under the same name.
  void ForgetSwitchedDevices();

  // Starts an update of a device in its bootloader that has none running;
  // false when it cannot.
  bool StartUpdate(TDevEntry& entry);
  // How many updates are running; any thread.
  int UpdatesRunning();
  TDeviceCounts Counts() const;

  // Every running update stops at its next exchange and tells its device
  // that it failed; each still ends as usual.
  void StopUpdates();
  // The front end is closing: the scan stops at once, every update at its
  // next exchange, telling its device that it failed; their pending requests
  // are served until all have ended, each stopped update is logged, then
  // every entry is closed and freed.
  void Shutdown();

  // Devices' last-update lookups not answered yet.
  int LookUpsPending() const { return PendingLookUps; }
  // The devices the latest scan found but could not open or identify.
  const std::vector<TScanFailure>& UnidentifiedDevices() const { return Unidentified; }

  TDeviceList Devices;
  std::recursive_mutex DeviceListLock;
  // Tells, once each, why plugged-in devices cannot be reached.
  TDriverAdvice DriverAdvice;

 signals:
  // Emitted when a scan's results have been taken over; the history lines of
  // the devices it found follow as the history answers.
  void scanFinished();
  // Emitted when an update's result has been shown.
  void updateFinished(std::int32_t serialNumber, std::int32_t resultCode);
  // A device was listed or removed, or an update started or ended.
  void deviceStateChanged();

 private:
  enum class TUpdateState { Running, Succeeded, Failed };

  void ScanThreadTerminate(TReadVersion* thread);
  // The thread has ended: its record is committed, then its end is shown.
  void WriteThreadFinished(TWriteThread* thread);
  void WriteThreadTerminate(TWriteThread* thread);
  void AdoptNewDevice(std::unique_ptr<TDevEntry> entry);
  void LogLastUpdate(const TDevEntry& entry);
  void RemoveMissingIdleEntries();
  // Takes over where the scan listed the known devices now. An idle entry
  // gets its node and port; one whose update is still ending (the device
  // gone, or moved to another node meanwhile) is scanned for again when
  // the update ends. True when a device came back whose entry has already
  // gone: it needs a scan of its own.
  bool TakeOverKnownPlaces(const std::vector<TListedPlace>& places);
  // A scan now, or right after the running one (which may have listed the
  // devices before the change that asks for this scan).
  void ScanSoon();
  // Under DeviceListLock, right before the entry is removed.
  void Forget(TDevEntry& entry);
  void ReportScanFailures(const TReadVersion& thread);
  void ScheduleRetry(bool failed);
  void ListChanged();
  void ShowStatus(TDevEntry& entry, const std::string& text, LogTone tone);
  template <class... Args>
  void LogMessage(LogTone tone, const TLogDevice& device, int message, const Args&... args) {
    Host.LogDeviceLine(tone, device, FormatMessage(message, args...));
  }

  IRegistryHost& Host;
  IDeviceView* View = nullptr;
  TUpdateHistory* History = nullptr;
  TReadVersion* ScanThread = nullptr;
  bool SwitchFirmwareDevices = true;
  std::vector<TDeviceIdentity> KeptInFirmware;
  bool Closing = false;
  QTimer RetryTimer;
  std::vector<std::chrono::milliseconds> RetryDelays{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  std::size_t RetryRound = 0;
  // The latest update of each listed entry that has had one.
  std::map<const TDevEntry*, TUpdateState> LatestUpdate;
  // Entries whose update must end before their device is listed anew: a
  // scan follows that end.
  std::set<const TDevEntry*> ScanAfterUpdate;
  bool ScanPending = false;
  std::vector<TScanFailure> Unidentified;
  int PendingLookUps = 0;
};
