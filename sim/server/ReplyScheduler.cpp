#include "sim/server/ReplyScheduler.h"

#include <algorithm>

namespace nxdevsim::server {

using Clock = TimerQueue::Clock;
using std::chrono::milliseconds;

void ReplyScheduler::schedule(BusDevice& d, const Channel& channel, device::DeviceOutcome outcome) {
  const auto now = Clock::now();
  auto doneAt = now;
  for (auto& reply : outcome.replies) {
    auto at = now + milliseconds(reply.shape.latencyMs);
    if (d.piecesInFlight > 0) {
      at = std::max(at, d.repliesUntil);
    }
    if (reply.shape.drop) {
      doneAt = std::max(doneAt, at);
      continue;
    }
    const size_t step = reply.shape.pieceBytes == 0 ? reply.bytes.size() : reply.shape.pieceBytes;
    for (size_t off = 0, k = 0; off < reply.bytes.size(); off += step, ++k) {
      const auto when =
          at + milliseconds(static_cast<int64_t>(reply.shape.gapMs) * static_cast<int64_t>(k));
      const size_t end = std::min(off + step, reply.bytes.size());
      std::vector<uint8_t> piece(reply.bytes.begin() + static_cast<std::ptrdiff_t>(off),
                                 reply.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      if (when <= now && d.piecesInFlight == 0) {
        send_(channel, std::move(piece));
      } else {
        ++d.piecesInFlight;
        timers_.add(when, [this, slot = d.slot, presence = d.presence, channel,
                           bytes = std::move(piece)]() mutable {
          BusDevice* dev = bus_.findSlot(slot);
          if (dev == nullptr || dev->presence != presence) {
            return;  // it left the bus meanwhile; so did its replies
          }
          --dev->piecesInFlight;
          send_(channel, std::move(bytes));
        });
      }
      d.repliesUntil = std::max(d.repliesUntil, when);
      doneAt = std::max(doneAt, when);
    }
  }
  if (outcome.after != device::AfterReplies::Nothing) {
    scheduleLeaving(d, doneAt + kLeaveAfterReply,
                    outcome.after == device::AfterReplies::Reenumerate);
  }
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
    timers_.add(Clock::now() + kRestartAbsence, [this, slot, presence = dev->presence] {
      BusDevice* back = bus_.findSlot(slot);
      if (back != nullptr && back->presence == presence && !back->plugged()) {
        bus_.plugBack(*back);
      }
    });
  });
}

}  // namespace nxdevsim::server
