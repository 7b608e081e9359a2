// SPDX-License-Identifier: Apache-2.0
#pragma once
// Actions due at given moments, run in time order; actions due at the same
// moment run in the order they were added.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace nxdevsim::server {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void add(Clock::time_point when, std::function<void()> action) {
    queue_.push({when, next_++, std::move(action)});
  }

  std::optional<Clock::time_point> nextDue() const {
    if (queue_.empty()) {
      return std::nullopt;
    }
    return queue_.top().when;
  }

  // Runs every action due by now, including those that fall due meanwhile
  // because an earlier one added them.
  void runDue(Clock::time_point now) {
    while (!queue_.empty() && queue_.top().when <= now) {
      auto action = std::move(const_cast<Entry&>(queue_.top()).action);
      queue_.pop();
      action();
    }
  }

  bool empty() const { return queue_.empty(); }

 private:
  struct Entry {
    Clock::time_point when;
    uint64_t order;
    std::function<void()> action;
    bool operator>(const Entry& other) const {
      return when != other.when ? when > other.when : order > other.order;
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  uint64_t next_ = 0;
};

}  // namespace nxdevsim::server
