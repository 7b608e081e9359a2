// SPDX-License-Identifier: Apache-2.0
#include "registry/DeviceRegistry.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <QThread>

#include "history/LastUpdateLine.h"
#include "history/UpdateHistory.h"
#include "history/UpdateRecordBuilder.h"
#include "link/DeviceChannel.h"
#include "protocol/ReadVersion.h"
#include "protocol/WriteProcess.h"

TDeviceRegistry::TDeviceRegistry(IRegistryHost& host) : Host(host) {
  RetryTimer.setSingleShot(true);
  connect(&RetryTimer, &QTimer::timeout, this, &TDeviceRegistry::StartScan);
}

TDeviceRegistry::~TDeviceRegistry() {
  Shutdown();
}

bool TDeviceRegistry::StartScan() {
  if (Closing) {
    return false;
  }
  if (ScanThread != nullptr) {
    return true;
  }
  auto* thread = new TReadVersion(Host.WorkerHost(), Devices, DeviceListLock);
  thread->SwitchFirmwareDevices = SwitchFirmwareDevices;
  thread->KeptInFirmware = KeptInFirmware;
  ScanThread = thread;
  connect(thread, &QThread::finished, this, [this, thread] { ScanThreadTerminate(thread); });
  thread->start(QThread::NormalPriority);
  return true;
}

void TDeviceRegistry::ScanForDeviceChange() {
  RetryRound = 0;
  RetryTimer.stop();
  StartScan();
}

void TDeviceRegistry::ForgetSwitchedDevices() {
  std::lock_guard lock(DeviceListLock);
  for (auto it = Devices.begin(); it != Devices.end();) {
    TDevEntry& entry = **it;
    if (!entry.BootloaderMode && entry.ReconnectRequired && entry.WriteThread == nullptr) {
      Forget(entry);
      it = Devices.erase(it);
    } else {
      ++it;
    }
  }
}

int TDeviceRegistry::UpdatesRunning() {
  std::lock_guard lock(DeviceListLock);
  return static_cast<int>(std::count_if(Devices.begin(), Devices.end(), [](const auto& entry) {
    return entry->WriteThread != nullptr;
  }));
}

// A device that could not be questioned does not keep the others from being
// adopted: each failure gets its own line, and message 5 still ends the scan.
void TDeviceRegistry::ScanThreadTerminate(TReadVersion* thread) {
  ScanThread = nullptr;
  if (Closing) {
    delete thread;
    return;
  }
  thread->deleteLater();
  bool scanAgain = std::exchange(ScanPending, false);
  {
    std::lock_guard lock(DeviceListLock);
    RemoveMissingIdleEntries();
    scanAgain = TakeOverKnownPlaces(thread->KnownPlaces) || scanAgain;
    TDeviceList found = std::move(thread->NewDevices);
    thread->NewDevices.clear();
    for (auto& entry : found) {
      AdoptNewDevice(std::move(entry));
    }
  }
  ListChanged();
  ReportScanFailures(*thread);
  ScheduleRetry(thread->ResultCode != 0);
  emit scanFinished();
  if (scanAgain) {
    StartScan();
  }
}

bool TDeviceRegistry::TakeOverKnownPlaces(const std::vector<TListedPlace>& places) {
  bool entryGone = false;
  for (const TListedPlace& place : places) {
    TDevEntry* entry = FindDevice(Devices, place.Device);
    if (entry == nullptr) {
      entryGone = true;
      continue;
    }
    const bool moved = entry->Node != place.Node || entry->Port != place.Port;
    if (entry->Missing || (entry->WriteThread != nullptr && moved)) {
      ScanAfterUpdate.insert(entry);
    } else if (moved && entry->WriteThread == nullptr) {
      // Idle: no thread reads the entry, so the fields may change.
      entry->Node = place.Node;
      entry->Port = place.Port;
      if (View != nullptr) {
        View->DevicePlaceChanged(*entry);
      }
    }
  }
  return entryGone;
}

void TDeviceRegistry::ScanSoon() {
  if (ScanThread != nullptr) {
    ScanPending = true;
  } else {
    StartScan();
  }
}

std::string AppearanceKey(const TScanFailure& failure) {
  return std::to_string(failure.Device.Kind) + ':' + failure.Device.SerialText + '@' +
         failure.Port + '@' + failure.Node;
}

// A device that fails scan after scan is said once while it stays: its
// first failure is logged, the same failure again is not.
void TDeviceRegistry::ReportScanFailures(const TReadVersion& thread) {
  std::set<std::string> before;
  for (const TScanFailure& failure : Unidentified) {
    before.insert(AppearanceKey(failure));
  }
  Unidentified = thread.Failures;
  std::vector<TDeviceIdentity> unopened;
  std::vector<TUnopenedNode> unopenedNodes;
  bool anyNew = false;
  for (const TScanFailure& failure : thread.Failures) {
    if (before.count(AppearanceKey(failure)) == 0) {
      anyNew = true;
      LogMessage(ltError, {failure.SerialNumber, failure.Device.SerialText, failure.Port}, 5,
                 failure.ElapsedMs, failure.ResultCode, failure.LastResponse);
    }
    if (failure.ResultCode != TReadVersion::rcOpenFailed) {
      continue;
    }
    if (failure.Device.Kind == dkKernelSerial) {
      unopenedNodes.push_back({failure.Node, failure.Device.SerialText});
    } else {
      unopened.push_back(failure.Device);
    }
  }
  // The scan's own line: for a failure of the scan itself, or with a
  // device's new failure.
  if (thread.ResultCode != 0 && (anyNew || thread.Failures.empty())) {
    LogMessage(ltError, {}, 5, thread.ElapsedMs, thread.ResultCode, thread.LastResponse);
  }
  // Our FTDI devices that some link lists, served or not: any other one on
  // the bus is out of every link's reach.
  std::set<std::string> listedSerials;
  {
    std::lock_guard lock(DeviceListLock);
    for (const auto& entry : Devices) {
      if (entry->Kind != dkNxUsb) {
        listedSerials.insert(entry->SerialText);
      }
    }
  }
  for (const TScanFailure& failure : thread.Failures) {
    if (failure.Device.Kind != dkNxUsb) {
      listedSerials.insert(failure.Device.SerialText);
    }
  }
  // What keeps devices out of reach, for a device that is plugged in now.
  for (const std::string& line :
       DriverAdvice.AfterScan(unopened, unopenedNodes, std::move(listedSerials))) {
    Host.LogDeviceText(ltError, 0, line);
  }
}

void TDeviceRegistry::ScheduleRetry(bool failed) {
  if (!failed) {
    RetryRound = 0;
    return;
  }
  if (RetryRound < RetryDelays.size()) {
    RetryTimer.start(RetryDelays[RetryRound++]);
  }
}

void TDeviceRegistry::RemoveMissingIdleEntries() {
  for (auto it = Devices.begin(); it != Devices.end();) {
    TDevEntry& entry = **it;
    if (entry.Missing && entry.WriteThread == nullptr) {
      LogMessage(ltNormal, entry.LogDevice(), 6);
      Forget(entry);
      it = Devices.erase(it);  // its view goes with it
    } else {
      ++it;
    }
  }
}

void TDeviceRegistry::Forget(TDevEntry& entry) {
  LatestUpdate.erase(&entry);
  ScanAfterUpdate.erase(&entry);
  if (View != nullptr) {
    View->DeviceRemoved(entry);
  }
}

void TDeviceRegistry::AdoptNewDevice(std::unique_ptr<TDevEntry> owned) {
  TDevEntry& entry = *owned;
  const TLogDevice device = entry.LogDevice();
  LogMessage(ltNormal, device, 7);
  // Asked before an automatic update can start, so it tells what came before;
  // logged when the answer comes, which nothing waits for.
  LogLastUpdate(entry);
  Devices.push_back(std::move(owned));
  if (View != nullptr) {
    View->DeviceAdded(entry);
  }
  LogMessage(ltNormal, device, 8, entry.FirmwareVersion.FormatVersion());
  if (entry.BootloaderMode) {
    LogMessage(ltNormal, device, 9, entry.BootloaderVersion.FormatVersion());
  }
  LogMessage(ltNormal, device, 10, entry.ProcessorId);
  LogMessage(ltNormal, device, entry.BootloaderMode ? 12 : 11);
  if (!entry.BootloaderMode && entry.ReconnectRequired) {
    ShowStatus(entry, MessageText(CurrentLanguage, 13), ltSuccess);
  }
  if (entry.BootloaderMode && Host.AutoWriteChecked() && !Host.LeavesDevice(entry)) {
    StartUpdate(entry);
  }
}

void TDeviceRegistry::LogLastUpdate(const TDevEntry& entry) {
  if (History == nullptr) {
    return;
  }
  ++PendingLookUps;
  History->LookUpLast(SameChipLibraries(entry.Kind), QString::fromStdString(entry.SerialText), this,
                      [this, device = entry.LogDevice()](const THistoryLookup& lookup) {
                        --PendingLookUps;
                        if (lookup.Known) {
                          Host.LogDeviceLine(ltNormal, device, LastUpdateLine(lookup.Last));
                        }
                      });
}

void TDeviceRegistry::ShowStatus(TDevEntry& entry, const std::string& text, LogTone tone) {
  if (View != nullptr) {
    View->StatusChanged(entry, text, tone);
  }
}

void TDeviceRegistry::ListChanged() {
  if (View != nullptr) {
    View->DeviceListChanged();
  }
  emit deviceStateChanged();
}

TDeviceCounts TDeviceRegistry::Counts() const {
  TDeviceCounts counts;
  for (const auto& entry : Devices) {
    ++counts.Listed;
    const auto latest = LatestUpdate.find(entry.get());
    if (latest == LatestUpdate.end()) {
      continue;
    }
    counts.Updating += latest->second == TUpdateState::Running ? 1 : 0;
    counts.Done += latest->second == TUpdateState::Succeeded ? 1 : 0;
    counts.Failed += latest->second == TUpdateState::Failed ? 1 : 0;
  }
  return counts;
}

void TDeviceRegistry::StopUpdates() {
  std::lock_guard lock(DeviceListLock);
  for (const auto& entry : Devices) {
    if (entry->WriteThread != nullptr) {
      entry->WriteThread->RequestClose();
    }
  }
}

void TDeviceRegistry::Shutdown() {
  if (Closing && Devices.empty() && ScanThread == nullptr) {
    return;
  }
  Closing = true;
  RetryTimer.stop();
  if (ScanThread != nullptr) {
    ScanThread->Abandon();
  }
  StopUpdates();
  // The threads may be waiting for the main thread right now: keep serving
  // their requests (the front end answers them at once while closing) until
  // the end handlers have seen every thread go.
  const auto anyRunning = [this] { return ScanThread != nullptr || UpdatesRunning() > 0; };
  while (anyRunning()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  std::lock_guard lock(DeviceListLock);
  for (const auto& entry : Devices) {
    DeviceClose(*entry);
  }
  LatestUpdate.clear();
  ScanAfterUpdate.clear();
  Devices.clear();
}
