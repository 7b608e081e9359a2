/*
 * Finds devices with a scan thread, keeps one entry and one panel for each device it adopts, and
 * winds everything down when the window closes. StartScan launches the thread, and its finished
 * signal leads to ScanThreadTerminate, which drops entries of missing devices, adopts the new
 * ones, logs the failures and plans a retry. ScanThread and each entry's WriteThread double as the
 * marks of running work, so they must be cleared when a thread ends, or Shutdown waits forever.
 * The device list is shared with the scan thread under DeviceListLock, which is recursive because
 * methods that hold it call others that take it.
 */
#include "devices/DeviceRegistry.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include "devices/DevicePanel.h"
#include "devices/DeviceWindow.h"
#include "history/LastUpdateLine.h"
#include "history/UpdateHistory.h"
#include "link/DeviceChannel.h"
#include "protocol/ReadVersion.h"
#include "protocol/WriteProcess.h"

namespace {

constexpr int PanelPitch = DesignedPanelHeight + 2 * TFWLoaderDevGroup::PanelMargin;
constexpr int EmptyAreaHeight = 90;
// Multiplied by the number of listed devices to give a new panel's top; the minimum height of the
// area is reckoned from PanelPitch instead.
constexpr int PanelTopStep = 80;

}  // namespace

TDeviceRegistry::TDeviceRegistry(IDeviceWindow& window) : Window(window) {
  RetryTimer.setSingleShot(true);
  connect(&RetryTimer, &QTimer::timeout, this, &TDeviceRegistry::StartScan);
}

// A second call after an earlier Shutdown returns at once, as nothing is left to close.
TDeviceRegistry::~TDeviceRegistry() {
  Shutdown();
}

// A request made during a scan starts no second one and is not remembered; while closing it is
// ignored, so no new thread can appear behind Shutdown's wait.
bool TDeviceRegistry::StartScan() {
  if (ScanThread != nullptr || Closing) {
    return true;
  }
  auto* thread = new TReadVersion(Window.WorkerHost(), Devices, DeviceListLock);
  ScanThread = thread;
  connect(thread, &QThread::finished, this, [this, thread] { ScanThreadTerminate(thread); });
  thread->start(QThread::NormalPriority);
  return true;
}

// Stopping the timer matters as much as resetting the round: a retry still pending from the last
// failure would otherwise bring one more scan soon after this one.
void TDeviceRegistry::ScanForDeviceChange() {
  RetryRound = 0;
  RetryTimer.stop();
  StartScan();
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
  // Cleared before anything else, since this pointer is what blocks the next scan and what
  // Shutdown waits on.
  ScanThread = nullptr;
  // While closing, the results are dropped: nothing is adopted and scanFinished is not emitted.
  if (Closing) {
    delete thread;
    return;
  }
  // The deletion waits until control is back in the event loop, so the thread's results can still
  // be read to the end of this method.
  thread->deleteLater();
  // The scan counts as taken over once every new device's history line is
  // in the log too; the one count stands for the scan's own part.
  auto awaited = std::make_shared<std::size_t>(1);
  // With two new devices the count is 3: each history answer takes one off, and the last call
  // below takes the third. Without a history both devices are counted off during adoption, and the
  // remaining 1 holds the signal back until failures and retry are dealt with.
  const auto partDone = [this, awaited] {
    if (--*awaited == 0) {
      emit scanFinished();
    }
  };
  {
    std::lock_guard lock(DeviceListLock);
    // Runs before the adoption, so a device that was replugged loses its old entry before its new
    // one is listed.
    RemoveMissingIdleEntries();
    TDeviceList found = std::move(thread->NewDevices);
    thread->NewDevices.clear();
    *awaited += found.size();
    for (auto& entry : found) {
      AdoptNewDevice(std::move(entry), partDone);
    }
  }
  DevicesChanged();
  ReportScanFailures(*thread);
  ScheduleRetry(thread->ResultCode != 0);
  partDone();
}

void TDeviceRegistry::ReportScanFailures(const TReadVersion& thread) {
  std::vector<TDeviceIdentity> unopened;
  for (const TScanFailure& failure : thread.Failures) {
    LogMessage(ltError, failure.SerialNumber, 5, failure.ElapsedMs, failure.ResultCode,
               failure.LastResponse);
    // Failures with another result code are logged but not passed to the driver advice.
    if (failure.ResultCode == TReadVersion::rcOpenFailed) {
      unopened.push_back(failure.Device);
    }
  }
  // A second line, under device 0, for the result of the scan as a whole; it is also what decides
  // about a retry.
  if (thread.ResultCode != 0) {
    LogMessage(ltError, 0, 5, thread.ElapsedMs, thread.ResultCode, thread.LastResponse);
  }
  // What keeps devices out of reach, for a device that is plugged in now.
  for (const std::string& line : DriverAdvice.AfterScan(unopened)) {
    Window.LogDeviceText(ltError, 0, line);
  }
}

// With the default delays, failing scans in a row are followed by pauses of 1, 2 and 4 seconds;
// the fourth failure finds RetryRound at 3, the size of the list, and starts no timer. A scan
// without failure starts the count afresh.
void TDeviceRegistry::ScheduleRetry(bool failed) {
  if (!failed) {
    RetryRound = 0;
    return;
  }
  if (RetryRound < RetryDelays.size()) {
    RetryTimer.start(RetryDelays[RetryRound++]);
  }
}

// The caller holds DeviceListLock. A missing device whose update still runs stays listed, because
// its entry is still in use by that update.
void TDeviceRegistry::RemoveMissingIdleEntries() {
  for (auto it = Devices.begin(); it != Devices.end();) {
    TDevEntry& entry = **it;
    if (entry.Missing && entry.WriteThread == nullptr) {
      LogMessage(ltNormal, entry.SerialNumber, 6);
      it = Devices.erase(it);  // its panel goes with it
    } else {
      ++it;
    }
  }
}

void TDeviceRegistry::AdoptNewDevice(std::unique_ptr<TDevEntry> owned,
                                     const std::function<void()>& lookedUp) {
  // Stays valid after the move into Devices, as only the pointer moves and not the entry.
  TDevEntry& entry = *owned;
  const std::int32_t device = entry.SerialNumber;
  LogMessage(ltNormal, device, 7);
  // Asked before an automatic update can start, so it tells what came before.
  if (History != nullptr) {
    // The callback copies the serial number and does not touch the entry, which may be gone when
    // the answer comes. It must call lookedUp for an unknown device too, or scanFinished would
    // never be emitted.
    History->LookUpLast(QString::fromLatin1(DriverKindName(entry.Kind)),
                        QString::fromStdString(entry.SerialText), this,
                        [this, device, lookedUp](const THistoryLookup& lookup) {
                          if (lookup.Known) {
                            Window.LogDeviceText(ltNormal, device, LastUpdateLine(lookup.Last));
                          }
                          lookedUp();
                        });
  } else {
    lookedUp();
  }
  // Listed before its panel is made, because CreateDevicePanel takes the panel's position from the
  // size of the list.
  Devices.push_back(std::move(owned));
  CreateDevicePanel(entry);
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->UpdateButton->setEnabled(entry.BootloaderMode);
  QAbstractButton* button = panel->UpdateButton;
  connect(button, &QAbstractButton::clicked, this, [this, button] { UpdateButtonClick(button); });
  LogMessage(ltNormal, device, 8, entry.FirmwareVersion.FormatVersion());
  if (entry.BootloaderMode) {
    LogMessage(ltNormal, device, 9, entry.BootloaderVersion.FormatVersion());
  }
  LogMessage(ltNormal, device, 10, entry.ProcessorId);
  LogMessage(ltNormal, device, entry.BootloaderMode ? 12 : 11);
  if (!entry.BootloaderMode && entry.ReconnectRequired) {
    SetDeviceStatus(entry, MessageText(CurrentLanguage, 13), ltSuccess);
  }
  // Takes the same path as a user's click, and comes last so that the panel is ready and the
  // device's lines are logged before the update starts. The caller still holds DeviceListLock
  // here.
  if (entry.BootloaderMode && Window.AutoWriteChecked()) {
    button->click();
  }
}

void TDeviceRegistry::CreateDevicePanel(TDevEntry& entry) {
  const QString serialText = QString::number(entry.SerialNumber);
  const QString firmwareText = QString::fromStdString(entry.FirmwareVersion.FormatVersion());
  const QString bootloaderText =
      entry.BootloaderMode ? QString::fromStdString(entry.BootloaderVersion.FormatVersion())
                           : QString();
  // The new entry is already counted: the first panel gets 80, the second 160.
  const int top = PanelTopStep * static_cast<int>(Devices.size());
  entry.Panel = new TFWLoaderDevGroup(Window.DevicePanelArea(), top, serialText, firmwareText,
                                      bootloaderText);
}

void TDeviceRegistry::SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone) {
  if (TFWLoaderDevGroup* panel = PanelOf(entry)) {
    panel->SetStatus(QString::fromStdString(text), tone);
  }
}

void TDeviceRegistry::DevicesChanged() {
  // Room for every panel at its designed height; the column of panels asks
  // for more where panels have grown to fit their texts.
  const int count = static_cast<int>(Devices.size());
  Window.DevicePanelArea()->setMinimumHeight(count == 0 ? EmptyAreaHeight : PanelPitch * count);
  emit deviceStateChanged();
}

// A running update hides the result of the one before it, so a device counts as updating, done or
// failed, or as none of these. The three may therefore add up to less than Listed.
TDeviceCounts TDeviceRegistry::Counts() const {
  TDeviceCounts counts;
  for (const auto& entry : Devices) {
    ++counts.Listed;
    const TFWLoaderDevGroup* panel = PanelOf(*entry);
    if (entry->WriteThread != nullptr) {
      ++counts.Updating;
    } else if (panel != nullptr) {
      counts.Done += panel->UpdateState() == TFWLoaderDevGroup::TUpdateState::Succeeded ? 1 : 0;
      counts.Failed += panel->UpdateState() == TFWLoaderDevGroup::TUpdateState::Failed ? 1 : 0;
    }
  }
  return counts;
}

void TDeviceRegistry::Shutdown() {
  if (Closing && Devices.empty() && ScanThread == nullptr) {
    return;
  }
  // Set before the threads are told to stop, so that a scan ending from now on is discarded and no
  // other can start.
  Closing = true;
  RetryTimer.stop();
  if (ScanThread != nullptr) {
    ScanThread->Abandon();
  }
  {
    // The lock is held just for this loop; keeping it during the wait below would block a thread
    // that needs it in order to end.
    std::lock_guard lock(DeviceListLock);
    for (const auto& entry : Devices) {
      if (entry->WriteThread != nullptr) {
        entry->WriteThread->RequestClose();
      }
    }
  }
  // The threads may be waiting for the main thread right now: keep serving
  // their requests (the window answers them at once while closing) until the
  // end handlers have seen every thread go.
  const auto anyRunning = [this] { return ScanThread != nullptr || UpdatesRunning() > 0; };
  // The end handlers run in this thread, through the events served here; a plain wait for the
  // threads would never see the pointers cleared.
  while (anyRunning()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  std::lock_guard lock(DeviceListLock);
  // Every device is closed while its entry still exists; the entries are freed afterwards.
  for (const auto& entry : Devices) {
    DeviceClose(*entry);
  }
  Devices.clear();
}
