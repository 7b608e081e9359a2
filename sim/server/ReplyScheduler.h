#pragma once
// Puts a device's replies on the wire at the moments its faults call for:
// each reply after its latency and in its pieces, never overtaking an earlier
// one; then, when the device says so, takes it off the bus or restarts it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/device/EmulatedDevice.h"
#include "sim/server/Bus.h"
#include "sim/server/TimerQueue.h"

namespace nxdevsim::server {

class ReplyScheduler {
 public:
  // The connection that holds the device open, as it was when the request
  // came; a driver reset in between voids the replies.
  struct Channel {
    uint64_t connection;
    uint64_t epoch;
  };
  using Send = std::function<void(const Channel&, std::vector<uint8_t>)>;

  // A device that leaves on its own does so shortly after its last reply;
  // one that restarts stays away a while, as hardware that resets and
  // enumerates again does.
  static constexpr std::chrono::milliseconds kLeaveAfterReply{20};
  static constexpr std::chrono::milliseconds kRestartAbsence{500};

  ReplyScheduler(Bus& bus, TimerQueue& timers, Send send)
      : bus_(bus), timers_(timers), send_(std::move(send)) {}

  void schedule(BusDevice& d, const Channel& channel, device::DeviceOutcome outcome);

 private:
  void scheduleLeaving(BusDevice& d, TimerQueue::Clock::time_point at, bool restart);

  Bus& bus_;
  TimerQueue& timers_;
  Send send_;
};

}  // namespace nxdevsim::server
