// SPDX-License-Identifier: Apache-2.0
#pragma once
// Puts a device's replies on its serial line at the moments its faults call
// for (each reply after its latency and in its pieces, at the line's rate,
// never overtaking an earlier one), hands them through its converter chip to
// the host as the chip releases them; then, when the device says so, takes it
// off the bus or restarts it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/device/EmulatedDevice.h"
#include "sim/server/Bus.h"
#include "sim/server/ChipBuffer.h"
#include "sim/server/TimerQueue.h"

namespace nxdevsim::server {

class ReplyScheduler {
 public:
  // The connection that holds the device open, as it was when the request
  // came; a driver reset in between voids the replies.
  using Channel = ChipBuffer::Route;
  using Send = std::function<void(const Channel&, std::vector<uint8_t>)>;

  // A device that leaves on its own does so shortly after its last reply;
  // one that restarts stays away a while, as hardware that resets and
  // enumerates again does.
  static constexpr std::chrono::milliseconds kLeaveAfterReply{20};
  static constexpr std::chrono::milliseconds kRestartAbsence{500};

  ReplyScheduler(Bus& bus, TimerQueue& timers, Send send)
      : bus_(bus), timers_(timers), send_(std::move(send)) {}

  void schedule(BusDevice& d, const Channel& channel, device::DeviceOutcome outcome);
  // The chip's timer changed (a driver set it): what it holds goes by the new one.
  void latencyChanged(BusDevice& d);

 private:
  // Sends what the chip has due now and keeps one wake-up for the next packet.
  void releaseDue(BusDevice& d);
  void scheduleLeaving(BusDevice& d, TimerQueue::Clock::time_point at, bool restart);

  Bus& bus_;
  TimerQueue& timers_;
  Send send_;
};

}  // namespace nxdevsim::server
