// SPDX-License-Identifier: Apache-2.0
#include "history/JobQueue.h"

// Passes jobs between threads, first in, first out, with one mutex over both the jobs and the
// closed flag. Push and Close change these under the lock and wake waiters after releasing it; Pop
// hands out what is left before it reports the end.
bool TJobQueue::Push(TJob job) {
  {
    std::lock_guard lock(Lock);
    if (Closed) {
      return false;
    }
    Jobs.push_back(std::move(job));
  }
  Changed.notify_one();
  return true;
}

std::optional<TJobQueue::TJob> TJobQueue::Pop(std::optional<TClock::time_point> deadline) {
  std::unique_lock lock(Lock);
  const auto ready = [this] { return !Jobs.empty() || Closed; };
  if (deadline) {
    Changed.wait_until(lock, *deadline, ready);
  } else {
    Changed.wait(lock, ready);
  }
  // Reached by a passed deadline or by closing; ClosedAndEmpty tells which.
  if (Jobs.empty()) {
    return std::nullopt;
  }
  TJob job = std::move(Jobs.front());
  Jobs.pop_front();
  return job;
}

void TJobQueue::Close() {
  {
    std::lock_guard lock(Lock);
    Closed = true;
  }
  Changed.notify_all();
}

bool TJobQueue::ClosedAndEmpty() {
  std::lock_guard lock(Lock);
  return Closed && Jobs.empty();
}
