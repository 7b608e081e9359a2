// SPDX-License-Identifier: Apache-2.0
// The queue of work a history thread takes in order: handed in from any
// thread, taken by its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class TJobQueue {
 public:
  using TJob = std::function<void()>;
  using TClock = std::chrono::steady_clock;

  // False once the queue is closed: the job is not taken.
  bool Push(TJob job);
  // The next job; waits for one until `deadline` (none: for ever). Empty
  // when the deadline passed, or when the queue is closed and emptied.
  std::optional<TJob> Pop(std::optional<TClock::time_point> deadline);
  // Jobs already pushed are still taken; new ones are not.
  void Close();
  bool ClosedAndEmpty();

 private:
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TJob> Jobs;
  bool Closed = false;
};
