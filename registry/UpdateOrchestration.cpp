// SPDX-License-Identifier: Apache-2.0
// The start of a firmware update and the showing of its end.
#include <mutex>

#include "history/UpdateHistory.h"
#include "history/UpdateRecordBuilder.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"
#include "registry/DeviceRegistry.h"

bool TDeviceRegistry::StartUpdate(TDevEntry& entry) {
  if (Closing || !entry.BootloaderMode || entry.WriteThread != nullptr) {
    return false;
  }
  auto* thread = new TWriteThread(Host.WorkerHost());
  {
    std::lock_guard lock(DeviceListLock);
    entry.WriteThread = thread;
  }
  thread->Device = &entry;
  connect(thread, &QThread::finished, this, [this, thread] { WriteThreadFinished(thread); });
  thread->start(QThread::NormalPriority);
  LatestUpdate[&entry] = TUpdateState::Running;
  if (View != nullptr) {
    View->UpdateStarted(entry);
  }
  LogMessage(ltNormal, entry.LogDevice(), 15);
  ShowStatus(entry, MessageText(CurrentLanguage, 16), ltSuccess);
  emit deviceStateChanged();
  return true;
}

// The end is shown only once the record is safe in the history file, so an
// update the user saw end is never missing from it. Until then the entry
// keeps its thread: it stays busy, and the closing waits for it.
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
  const TUpdateOutcome outcome = OutcomeOf(*thread, missing);
  // The device came back, or moved to another node, while this update was
  // ending: it is listed anew now.
  const bool scanAgain = ScanAfterUpdate.erase(&entry) > 0;
  if (Closing) {
    delete thread;
  } else {
    thread->deleteLater();
  }
  const std::int32_t device = entry.SerialNumber;
  Host.LogDeviceUpdateEnd(outcome.LogLineTone(), entry.LogDevice(), outcome.LogLine());
  if (Closing) {
    return;
  }
  LatestUpdate[&entry] = outcome.Succeeded() ? TUpdateState::Succeeded : TUpdateState::Failed;
  ShowStatus(entry, outcome.Message, outcome.Succeeded() ? ltSuccess : ltError);
  if (View != nullptr) {
    View->UpdateFinished(entry, outcome, missing);
  }
  if (missing) {
    std::lock_guard lock(DeviceListLock);
    LogMessage(ltNormal, entry.LogDevice(), 6);
    Forget(entry);
    // This very entry goes, even when another one has the same number.
    std::erase_if(Devices, [&entry](const auto& owned) { return owned.get() == &entry; });
  }
  ListChanged();
  emit updateFinished(device, outcome.ResultCode);
  if (scanAgain) {
    ScanSoon();
  }
}
