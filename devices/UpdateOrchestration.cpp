// Starting a firmware update from a panel's button, and showing its result.
#include <mutex>

#include <QAbstractButton>
#include <QPushButton>

#include "devices/DevicePanel.h"
#include "devices/DeviceRegistry.h"
#include "devices/DeviceWindow.h"
#include "history/UpdateHistory.h"
#include "history/UpdateRecordBuilder.h"
#include "protocol/UpdateResult.h"
#include "protocol/WriteProcess.h"

void TDeviceRegistry::UpdateButtonClick(QAbstractButton* sender) {
  for (const auto& entry : Devices) {
    TFWLoaderDevGroup* panel = PanelOf(*entry);
    if (panel != nullptr && panel->UpdateButton == sender) {
      if (entry->BootloaderMode && entry->WriteThread == nullptr) {
        StartUpdate(*entry);
      }
      return;
    }
  }
  LogMessage(ltError, 0, 14);
}

void TDeviceRegistry::StartUpdate(TDevEntry& entry) {
  if (Closing) {
    return;
  }
  auto* thread = new TWriteThread(Window.WorkerHost());
  {
    std::lock_guard lock(DeviceListLock);
    entry.WriteThread = thread;
  }
  thread->Device = &entry;
  connect(thread, &QThread::finished, this, [this, thread] { WriteThreadFinished(thread); });
  thread->start(QThread::NormalPriority);
  PanelOf(entry)->UpdateButton->setEnabled(false);
  LogMessage(ltNormal, entry.SerialNumber, 15);
  SetDeviceStatus(entry, MessageText(CurrentLanguage, 16), ltSuccess);
  PanelOf(entry)->UpdateStarted();
  emit deviceStateChanged();
}

// The end is shown only once the record is safe in the history file, so an
// update the user saw end is never missing from it. Until then the entry
// keeps its thread: it stays busy, and the window's closing waits for it.
void TDeviceRegistry::WriteThreadFinished(TWriteThread* thread) {
  if (History == nullptr) {
    WriteThreadTerminate(thread);
    return;
  }
  bool missing = false;
  {
    std::lock_guard lock(DeviceListLock);
    missing = thread->Device->Missing;
  }
  History->Record(MakeUpdateRecord(*thread->Device, *thread, missing, History->Options().Station),
                  this, [this, thread] { WriteThreadTerminate(thread); });
}

void TDeviceRegistry::WriteThreadTerminate(TWriteThread* thread) {
  TDevEntry& entry = *thread->Device;
  bool missing = false;
  {
    // The scan may be asking this very thread to stop right now; it is freed
    // only once no scan can reach it any more.
    std::lock_guard lock(DeviceListLock);
    entry.WriteThread = nullptr;
    missing = entry.Missing;
  }
  const std::int32_t result = thread->ResultCode;
  const std::uint32_t lastResponse = thread->LastResponse;
  const std::int32_t elapsed = thread->ElapsedMs;
  const bool stoppedByClose = thread->StoppedByClose();
  const std::int32_t device = entry.SerialNumber;
  const bool succeeded = result == TWriteThread::rcSuccess;
  // What the device holds now: the image the thread loaded and wrote.
  const QString written =
      succeeded ? QString::fromStdString(thread->LoadedImage().FormatVersion()) : QString();
  if (Closing) {
    delete thread;
  } else {
    thread->deleteLater();
  }
  if (stoppedByClose) {
    // The log says why it ends here rather than stopping at the last part.
    LogMessage(ltError, device, 75);
  } else if (result != TWriteThread::rcSuccess) {
    Window.LogDeviceText(ltError, device, UpdateFailureLogText(result, lastResponse, elapsed));
  } else {
    LogMessage(ltNormal, device, 25, elapsed);
  }
  if (Closing) {
    return;
  }
  SetDeviceStatus(entry, UpdateStatusText(result, lastResponse), succeeded ? ltSuccess : ltError);
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->UpdateButton->setEnabled(true);
  panel->UpdateFinished(succeeded, written);
  if (!succeeded && !missing) {
    // A failure among many devices is not left out of sight; the panel is
    // shown once its new status has been laid out.
    QMetaObject::invokeMethod(panel, &TFWLoaderDevGroup::BringIntoView, Qt::QueuedConnection);
  }
  if (missing) {
    std::lock_guard lock(DeviceListLock);
    LogMessage(ltNormal, device, 6);
    // This very entry goes, even when another one has the same number.
    std::erase_if(Devices, [&entry](const auto& owned) { return owned.get() == &entry; });
  }
  DevicesChanged();
  emit updateFinished(device, result);
}
