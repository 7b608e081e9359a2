// SPDX-License-Identifier: Apache-2.0
// A window stand-in for the worker threads: serves their requests on the
// test's main thread, as the window does, and records what they asked for.
#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "protocol/ThreadHandOff.h"
#include "protocol/WorkerHost.h"

// Requests from a worker are funnelled through OnMainThread, so the records are written on the
// thread this object lives in and need no lock. A calling worker has to stay blocked until its
// request has run, because the lambdas capture its arguments and locals by reference. RunToEnd
// supplies the event loop that serves these requests. A test therefore sets Image and the two
// flags before it and reads the records after it returns.
class TRecordingHost : public QObject, public IWorkerHost {
 public:
  struct TLine {
    LogTone Tone;
    std::int32_t Device;
    std::string Text;
  };

  std::vector<TLine> Lines;
  std::vector<int> Progress;
  std::vector<std::uint8_t> Image;  // what LoadImage parses
  bool StartApplication = false;
  bool DontCheck = false;
  int ImageLoads = 0;

  void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) override {
    OnMainThread([&] { Lines.push_back({tone, deviceNumber, text}); });
  }
  void PostProgress(TDevEntry&, int percent) override {
    OnMainThread([&] { Progress.push_back(percent); });
  }
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                            TImageOrigin&) override {
    ImageLoadResult result = ImageLoadResult::Failed;
    OnMainThread([&] {
      ++ImageLoads;
      // The parser works on a copy, so a second load starts from the same bytes whatever the first
      // did to its buffer.
      std::vector<std::uint8_t> copy = Image;
      try {
        result = ParseFirmwareImage(copy, version, blocks,
                                    [this](const std::string& line) {
                                      // The callback already runs inside the main-thread request,
                                      // so it appends directly; parser lines carry device 0.
                                      Lines.push_back({ltError, 0, line});
                                    })
                     ? ImageLoadResult::Loaded
                     : ImageLoadResult::Failed;
      } catch (const EFirmwareBlockTooBig&) {
        // Caught inside the request, so the exception becomes a result instead of crossing the
        // hand-off between threads.
        result = ImageLoadResult::Raised;
      }
    });
    return result;
  }
  // Read on the caller's own thread without a hand-off, so the flag must be set before the worker
  // starts.
  bool StartApplicationChecked() const override { return StartApplication; }
  bool DontCheckCompatibility() const override { return DontCheck; }

  // The lines' texts, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : Lines) {
      texts.push_back(line.Text);
    }
    return texts;
  }
  bool HasLine(const std::string& text) const {
    return std::any_of(Lines.begin(), Lines.end(), [&](const TLine& l) { return l.Text == text; });
  }
  // Returns the first match, or null; the pointer refers into Lines and does not survive a later
  // append.
  const TLine* FindLine(const std::string& text) const {
    for (const auto& line : Lines) {
      if (line.Text == text) {
        return &line;
      }
    }
    return nullptr;
  }

 private:
  template <class F>
  void OnMainThread(F&& request) {
    // A blocking hand-off to the current thread would wait for itself, so here the request is
    // called directly.
    if (QThread::currentThread() == thread()) {
      request();
    } else {
      CallBlockingOnThreadOf(this, request);
    }
  }
};

// Runs the thread to its end while serving its requests.
inline void RunToEnd(QThread& worker) {
  QEventLoop loop;
  // Connected before start() so that a short run cannot end unnoticed. The loop lives in the
  // calling thread, so the quit is queued and still arrives if the worker ends between the
  // isFinished() test and exec().
  QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker.start();
  if (!worker.isFinished()) {
    loop.exec();
  }
  // The finished signal is emitted from the worker while it is still winding down; wait() returns
  // once it has really ended.
  worker.wait();
  NXFW_HAPPENS_AFTER(&worker);
}
