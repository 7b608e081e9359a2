// SPDX-License-Identifier: Apache-2.0
// The worker threads' requests. Log lines and progress are handed over
// without waiting and carried out on the main thread in posting order, also
// while the window closes (the registry's shutdown keeps serving them, and
// FormDestroy takes the last ones), so every line reaches the view and the
// log file. Only the image re-read waits for its answer; once the window is
// closing it is answered at once, so that a worker that asks while the main
// thread waits for it to end cannot block it.
#include <QCheckBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include "app/MainForm.h"
#include "link/DevEntry.h"
#include "protocol/ThreadHandOff.h"

namespace {

// Runs `request` on `window`'s thread and returns when it has run.
template <class F>
void RunOnWindowThread(TMainForm* window, F&& request) {
  if (QThread::currentThread() == window->thread()) {
    request();
  } else {
    CallBlockingOnThreadOf(window, request);
  }
}

}  // namespace

void TMainForm::PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  PostToWindow(TLogLinePost{tone, {deviceNumber, {}, {}}, text});
}

void TMainForm::PostDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
  PostToWindow(TLogLinePost{tone, device, text});
}

void TMainForm::PostPartLine(LogTone tone, const TLogDevice& device, const std::string& text) {
  PostToWindow(TLogLinePost{tone, device, text, true});
}

void TMainForm::PostProgress(TDevEntry& device, int percent) {
  PostToWindow(TProgressPost{&device, percent});
}

void TMainForm::PostToWindow(TWorkerPost post) {
  if (QThread::currentThread() != thread()) {
    if (FWorkerPosts.Add(std::move(post))) {
      PostToThreadOf(this, [this] { ServeWorkerPosts(); });
    }
    return;
  }
  // What workers posted before comes first.
  ServeWorkerPosts();
  CarryOut(post);
}

void TMainForm::ServeWorkerPosts() {
  for (const TWorkerPost& post : FWorkerPosts.Take()) {
    CarryOut(post);
  }
}

void TMainForm::CarryOut(const TWorkerPost& post) {
  if (const auto* line = std::get_if<TLogLinePost>(&post)) {
    LogAboutDevice(line->Tone, line->Device, line->Text, line->PartLine);
    return;
  }
  // The entry is still there: entries are freed only by end handlers, or
  // once every thread has ended, and a thread's posts come before its end.
  const auto& progress = std::get<TProgressPost>(post);
  if (progress.Device->Panel == nullptr) {
    return;
  }
  if (auto* bar = progress.Device->Panel->findChild<QProgressBar*>()) {
    bar->setValue(progress.Percent);
  }
}

ImageLoadResult TMainForm::LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                                     TImageOrigin& origin) {
  if (Closing()) {
    return ImageLoadResult::Failed;
  }
  ImageLoadResult result = ImageLoadResult::Failed;
  RunOnWindowThread(this, [&] {
    // The worker's earlier lines come before the lines of the load.
    ServeWorkerPosts();
    if (Closing()) {
      return;
    }
    FLastImageOrigin = {};
    try {
      result = LoadFirmware(blocks, version) ? ImageLoadResult::Loaded : ImageLoadResult::Failed;
      // Judged as it was read now: the file may have changed since.
      if (result == ImageLoadResult::Loaded && !FImageRefusal.isEmpty()) {
        if (FApprovalsPending) {
          LogDeviceText(ltError, FImageRefusal.toStdString());
        }
        result = ImageLoadResult::Failed;
      }
    } catch (const EFirmwareBlockTooBig& error) {
      LogDeviceText(ltError, error.what());
      result = ImageLoadResult::Raised;
    }
    origin = FLastImageOrigin;
  });
  return result;
}

bool TMainForm::StartApplicationChecked() const {
  return FStartApplication.load();
}
