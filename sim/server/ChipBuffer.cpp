// SPDX-License-Identifier: Apache-2.0
#include "sim/server/ChipBuffer.h"

#include <algorithm>

namespace nxdevsim::server {

void ChipBuffer::restart(std::chrono::milliseconds latency, Clock::time_point start) {
  latency_ = latency;
  lastPacket_ = start;
  segments_.clear();
}

void ChipBuffer::arrive(const Route& route, std::vector<uint8_t> bytes, Clock::time_point start,
                        std::chrono::nanoseconds perByte) {
  if (bytes.empty()) {
    return;
  }
  segments_.push_back({route, std::move(bytes), 0, start, perByte});
}

void ChipBuffer::clear() {
  segments_.clear();
}

ChipBuffer::Clock::time_point ChipBuffer::nextTickFrom(Clock::time_point t) const {
  // The first run-out of the timer at or after t, counted in whole steps
  // from the previous packet (at least one step).
  const auto step = std::chrono::duration_cast<Clock::duration>(latency_);
  if (t <= lastPacket_) {
    return lastPacket_ + step;
  }
  const auto steps = (t - lastPacket_ + step - Clock::duration(1)) / step;
  return lastPacket_ + step * std::max<int64_t>(steps, 1);
}

std::optional<ChipBuffer::Due> ChipBuffer::nextDue() const {
  if (segments_.empty()) {
    return std::nullopt;
  }
  const Segment& first = segments_.front();
  if (latency_.count() == 0) {
    // No chip: the rest of the first piece, once its last byte is in.
    return Due{first.arrival(first.bytes.size() - 1), first.bytes.size() - first.sent};
  }
  const auto tick = nextTickFrom(first.arrival(first.sent));
  // Walk the bytes in the order they reach the chip: a packet fills before
  // the timer runs out, or the timer takes what has come by then.
  size_t counted = 0;
  for (const Segment& s : segments_) {
    for (size_t i = s.sent; i < s.bytes.size(); ++i) {
      const auto in = s.arrival(i);
      if (in > tick) {
        return Due{tick, counted};
      }
      if (++counted == kPacketDataBytes) {
        return Due{std::max(in, lastPacket_), counted};
      }
    }
  }
  return Due{tick, counted};
}

std::optional<ChipBuffer::Clock::time_point> ChipBuffer::nextRelease() const {
  const auto due = nextDue();
  return due ? std::optional(due->at) : std::nullopt;
}

std::vector<ChipBuffer::Packet> ChipBuffer::release(Clock::time_point now) {
  std::vector<Packet> out;
  for (auto due = nextDue(); due && due->at <= now; due = nextDue()) {
    size_t left = due->bytes;
    bool packetStarts = true;
    while (left > 0 && !segments_.empty()) {
      Segment& s = segments_.front();
      const size_t take = std::min(left, s.bytes.size() - s.sent);
      const auto from = s.bytes.begin() + static_cast<std::ptrdiff_t>(s.sent);
      // One packet per due moment; bytes of another route (a purge or a new
      // open came between) go on their own.
      if (!out.empty() && out.back().route == s.route && !packetStarts) {
        out.back().bytes.insert(out.back().bytes.end(), from,
                                from + static_cast<std::ptrdiff_t>(take));
      } else {
        out.push_back({s.route, {from, from + static_cast<std::ptrdiff_t>(take)}});
      }
      packetStarts = false;
      s.sent += take;
      left -= take;
      if (s.sent == s.bytes.size()) {
        segments_.pop_front();
      }
    }
    if (latency_.count() != 0) {
      lastPacket_ = due->at;
    }
  }
  return out;
}

}  // namespace nxdevsim::server
