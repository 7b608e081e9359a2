// SPDX-License-Identifier: Apache-2.0
// Log lines and progress that worker threads hand to the window without
// waiting for it. They are kept in posting order and carried out on the
// window's thread, all that has arrived in one go, so a worker never waits
// for a busy window. One wake-up call is queued on the window's thread per
// batch, before anything the worker does afterwards (such as ending, which
// queues its end handler), so a thread's posts are all carried out before
// its end handler runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "messages/Language.h"
#include "messages/LogDevice.h"

class TDevEntry;

struct TLogLinePost {
  LogTone Tone;
  TLogDevice Device;
  std::string Text;
  bool PartLine = false;  // one of an update's "Part N of M" lines
};

struct TProgressPost {
  TDevEntry* Device;
  int Percent;
};

using TWorkerPost = std::variant<TLogLinePost, TProgressPost>;

class TWorkerPosts {
 public:
  // Any thread. True when nothing was waiting: the caller must then queue one
  // call of Take on the window's thread.
  bool Add(TWorkerPost post);
  // The window's thread: everything posted so far, oldest first.
  std::vector<TWorkerPost> Take();

 private:
  std::mutex Lock;
  std::vector<TWorkerPost> Waiting;
  bool WakeUpQueued = false;
};
