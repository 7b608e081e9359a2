// SPDX-License-Identifier: Apache-2.0
#include "sim/server/ReplyScheduler.h"

#include <algorithm>

namespace nxdevsim::server {

using Clock = TimerQueue::Clock;
using std::chrono::milliseconds;

// Turns a device's replies into timed pieces for its converter chip, and sends on what the chip
// releases. schedule() computes when each piece starts and hands it to the chip at once;
// releaseDue() then sends what is due and sets a timer that calls it again for the next packet.
// Timers hold the slot and presence instead of a pointer, and look the device up again when they
// fire, since it may have left the bus by then.
void ReplyScheduler::schedule(BusDevice& d, const Channel& channel, device::DeviceOutcome outcome) {
  const auto now = Clock::now();
  const auto perByte = d.lineByteTime();
  d.lineFreeAt = std::max(d.lineFreeAt, now);
  auto doneAt = now;
  for (auto& reply : outcome.replies) {
    // Pieces queue on the line behind what is still going out.
    const auto at = std::max(now + milliseconds(reply.shape.latencyMs), d.lineFreeAt);
    // A dropped reply takes no time on the line, but its moment still delays a leave or restart.
    if (reply.shape.drop) {
      doneAt = std::max(doneAt, at);
      continue;
    }
    // Ten bytes with pieceBytes 4 go as 4, 4 and 2; with a gap of 20 ms they start no earlier than
    // 0, 20 and 40 ms after the reply's own start.
    const size_t step = reply.shape.pieceBytes == 0 ? reply.bytes.size() : reply.shape.pieceBytes;
    for (size_t off = 0, k = 0; off < reply.bytes.size(); off += step, ++k) {
      const auto start = std::max(
          at + milliseconds(static_cast<int64_t>(reply.shape.gapMs) * static_cast<int64_t>(k)),
          d.lineFreeAt);
      const size_t end = std::min(off + step, reply.bytes.size());
      std::vector<uint8_t> piece(reply.bytes.begin() + static_cast<std::ptrdiff_t>(off),
                                 reply.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      d.lineFreeAt = start + perByte * static_cast<int64_t>(piece.size());
      d.chip.arrive(channel, std::move(piece), start, perByte);
    }
    doneAt = std::max(doneAt, d.lineFreeAt);
  }
  releaseDue(d);
  if (outcome.after != device::AfterReplies::Nothing) {
    // The chip lets the last bytes go within one run-out of its timer.
    scheduleLeaving(d, doneAt + d.chip.latency() + kLeaveAfterReply,
                    outcome.after == device::AfterReplies::Reenumerate);
  }
}

void ReplyScheduler::latencyChanged(BusDevice& d) {
  // Forgetting the planned wake-up disowns its timer, which would otherwise count as in time even
  // when the new one is due sooner.
  d.releaseAt.reset();
  releaseDue(d);
}

void ReplyScheduler::releaseDue(BusDevice& d) {
  for (auto& packet : d.chip.release(Clock::now())) {
    send_(packet.route, std::move(packet.bytes));
  }
  const auto next = d.chip.nextRelease();
  if (!next || (d.releaseAt && *d.releaseAt <= *next)) {
    return;  // nothing due, or a wake-up comes in time already
  }
  d.releaseAt = *next;
  timers_.add(*next, [this, slot = d.slot, presence = d.presence, at = *next] {
    BusDevice* dev = bus_.findSlot(slot);
    if (dev == nullptr || dev->presence != presence || dev->releaseAt != at) {
      return;  // it left the bus meanwhile, or an earlier wake-up took over
    }
    dev->releaseAt.reset();
    releaseDue(*dev);
  });
}

void ReplyScheduler::scheduleLeaving(BusDevice& d, Clock::time_point at, bool restart) {
  timers_.add(at, [this, slot = d.slot, presence = d.presence, restart] {
    BusDevice* dev = bus_.findSlot(slot);
    if (dev == nullptr || dev->presence != presence || !dev->plugged()) {
      return;
    }
    bus_.unplug(*dev);
    if (!restart) {
      return;
    }
    // The presence is read after the unplug, so the device comes back only if nothing has changed
    // it during the absence.
    timers_.add(Clock::now() + kRestartAbsence, [this, slot, presence = dev->presence] {
      BusDevice* back = bus_.findSlot(slot);
      if (back != nullptr && back->presence == presence && !back->plugged()) {
        bus_.plugBack(*back);
      }
    });
  });
}

}  // namespace nxdevsim::server
