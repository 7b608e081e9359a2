// SPDX-License-Identifier: Apache-2.0
// A clock for the channel's pauses that moves only when asked: every look at
// it costs `Work`, and every sleep wakes `Overshoot` after its deadline, as a
// loaded machine does. It keeps every sleep it was asked for.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/TickCount.h"

class TFakePauseClock : public IPauseClock {
 public:
  TFakePauseClock() = default;
  TFakePauseClock(std::chrono::microseconds work, std::chrono::microseconds overshoot)
      : Work(work), Overshoot(overshoot) {}

  TPauseStart Now() override {
    Time += Work;
    return Time;
  }
  void SleepUntil(TPauseStart deadline) override {
    Sleeps.push_back({Time, deadline});
    Time = std::max(Time, deadline) + Overshoot;
  }

  struct TSleep {
    TPauseStart Called;
    TPauseStart Deadline;
  };
  std::chrono::microseconds Work{200};
  std::chrono::microseconds Overshoot{70};
  TPauseStart Time{};
  std::vector<TSleep> Sleeps;
};

// Puts `clock` under the channel's pauses while it lives.
class TPauseClockInUse {
 public:
  explicit TPauseClockInUse(IPauseClock& clock) { SetPauseClockForTesting(&clock); }
  ~TPauseClockInUse() { SetPauseClockForTesting(nullptr); }
  TPauseClockInUse(const TPauseClockInUse&) = delete;
  TPauseClockInUse& operator=(const TPauseClockInUse&) = delete;
};
