// The worker threads' requests: each runs on the main thread while the
// worker waits, in the order in which they were posted. Once the window is
// closing they are answered at once without touching it, so that a worker
// that posts while the main thread waits for it to end cannot block it.
#include <QCheckBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include "app/MainForm.h"
#include "devices/entry/DevEntry.h"

namespace {

// Runs `request` on `window`'s thread and returns when it has run.
template <class F>
void RunOnWindowThread(TMainForm* window, F&& request) {
  if (QThread::currentThread() == window->thread()) {
    request();
  } else {
    QMetaObject::invokeMethod(window, std::forward<F>(request), Qt::BlockingQueuedConnection);
  }
}

}  // namespace

void TMainForm::PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  if (Closing()) {
    return;
  }
  RunOnWindowThread(this, [&] {
    if (!Closing()) {
      LogDeviceText(tone, deviceNumber, text);
    }
  });
}

void TMainForm::PostProgress(TDevEntry& device, int percent) {
  if (Closing()) {
    return;
  }
  RunOnWindowThread(this, [&] {
    if (Closing() || device.Panel == nullptr) {
      return;
    }
    if (auto* bar = device.Panel->findChild<QProgressBar*>()) {
      bar->setValue(percent);
    }
  });
}

ImageLoadResult TMainForm::LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (Closing()) {
    return ImageLoadResult::Failed;
  }
  ImageLoadResult result = ImageLoadResult::Failed;
  RunOnWindowThread(this, [&] {
    if (Closing()) {
      return;
    }
    try {
      result = LoadFirmware(blocks, version) ? ImageLoadResult::Loaded : ImageLoadResult::Failed;
    } catch (const EFirmwareBlockTooBig& error) {
      LogDeviceText(ltError, error.what());
      result = ImageLoadResult::Raised;
    }
  });
  return result;
}

bool TMainForm::StartApplicationChecked() const {
  return FStartApplication.load();
}
