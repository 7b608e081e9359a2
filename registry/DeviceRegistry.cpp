#include "registry/DeviceRegistry.h"

#include <algorithm>

#include <QCoreApplication>
#include <QThread>

#include "history/LastUpdateLine.h"
#include "history/UpdateHistory.h"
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
  // The scan counts as taken over once every new device's history line is
  // in the log too; the one count stands for the scan's own part.
  auto awaited = std::make_shared<std::size_t>(1);
  const auto partDone = [this, awaited] {
    if (--*awaited == 0) {
      emit scanFinished();
    }
  };
  {
    std::lock_guard lock(DeviceListLock);
    RemoveMissingIdleEntries();
    TDeviceList found = std::move(thread->NewDevices);
    thread->NewDevices.clear();
    *awaited += found.size();
    for (auto& entry : found) {
      AdoptNewDevice(std::move(entry), partDone);
    }
  }
  ListChanged();
  ReportScanFailures(*thread);
  ScheduleRetry(thread->ResultCode != 0);
  partDone();
}

void TDeviceRegistry::ReportScanFailures(const TReadVersion& thread) {
  std::vector<TDeviceIdentity> unopened;
  std::vector<TUnopenedNode> unopenedNodes;
  for (const TScanFailure& failure : thread.Failures) {
    LogMessage(ltError, {failure.SerialNumber, failure.Device.SerialText, failure.Port}, 5,
               failure.ElapsedMs, failure.ResultCode, failure.LastResponse);
    if (failure.ResultCode != TReadVersion::rcOpenFailed) {
      continue;
    }
    if (failure.Device.Kind == dkKernelSerial) {
      unopenedNodes.push_back({failure.Node, failure.Device.SerialText});
    } else {
      unopened.push_back(failure.Device);
    }
  }
  if (thread.ResultCode != 0) {
    LogMessage(ltError, {}, 5, thread.ElapsedMs, thread.ResultCode, thread.LastResponse);
  }
  // What keeps devices out of reach, for a device that is plugged in now.
  for (const std::string& line : DriverAdvice.AfterScan(unopened, unopenedNodes)) {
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
  if (View != nullptr) {
    View->DeviceRemoved(entry);
  }
}

void TDeviceRegistry::AdoptNewDevice(std::unique_ptr<TDevEntry> owned,
                                     const std::function<void()>& lookedUp) {
  TDevEntry& entry = *owned;
  const TLogDevice device = entry.LogDevice();
  LogMessage(ltNormal, device, 7);
  // Asked before an automatic update can start, so it tells what came before.
  LogLastUpdate(entry, lookedUp);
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

void TDeviceRegistry::LogLastUpdate(const TDevEntry& entry, const std::function<void()>& lookedUp) {
  if (History == nullptr) {
    lookedUp();
    return;
  }
  History->LookUpLast(QString::fromLatin1(DriverKindName(entry.Kind)),
                      QString::fromStdString(entry.SerialText), this,
                      [this, device = entry.LogDevice(), lookedUp](const THistoryLookup& lookup) {
                        if (lookup.Known) {
                          Host.LogDeviceLine(ltNormal, device, LastUpdateLine(lookup.Last));
                        }
                        lookedUp();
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
  Devices.clear();
}
