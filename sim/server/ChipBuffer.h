// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a USB serial converter chip does with the bytes its device sends: they
// gather in the chip's buffer and go to the host in USB packets of at most 62
// data bytes; a full packet goes at once, anything less when the latency
// timer runs out. The timer counts from the previous packet, and an idle chip
// sends a status-only packet each time it runs out, so the moments at which
// a partly filled buffer goes keep their step from one packet to the next.
//
// Bytes reach the chip over the device's serial line: all at once, or one
// after the other at the line's rate. A chip without a timer (latency 0)
// stands for a device with no converter in between: each piece goes to the
// host once its last byte is in.
//
// Pure: the owner asks when the next packet is due and takes it then.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace nxdevsim::server {

class ChipBuffer {
 public:
  using Clock = std::chrono::steady_clock;

  // The connection (and its reset epoch) that bytes are meant for.
  struct Route {
    uint64_t connection;
    uint64_t epoch;
    bool operator==(const Route&) const = default;
  };
  struct Packet {
    Route route;
    std::vector<uint8_t> bytes;
  };

  static constexpr size_t kPacketDataBytes = 62;
  // The chip's own default, and what it keeps unless a driver changes it.
  static constexpr std::chrono::milliseconds kDefaultLatency{16};

  // The chip comes up (power-on, plug-in) at `start` with this timer.
  void restart(std::chrono::milliseconds latency, Clock::time_point start);
  // A driver sets the timer; it counts from the previous packet.
  void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }
  std::chrono::milliseconds latency() const { return latency_; }

  // `bytes` start on the serial line at `start`, each taking `perByte`.
  void arrive(const Route& route, std::vector<uint8_t> bytes, Clock::time_point start,
              std::chrono::nanoseconds perByte);
  // When the next packet goes, or nothing while the chip holds and awaits
  // nothing.
  std::optional<Clock::time_point> nextRelease() const;
  // Every packet due by `now`, in order (bytes of two routes in one packet
  // come as two).
  std::vector<Packet> release(Clock::time_point now);
  // A purge or a reset: what is in the chip or on its way is lost.
  void clear();
  bool empty() const { return segments_.empty(); }

 private:
  struct Segment {
    Route route;
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    Clock::time_point start;
    std::chrono::nanoseconds perByte{0};
    // When byte i (counted from the segment's start) is in the chip.
    Clock::time_point arrival(size_t i) const {
      return start + perByte * static_cast<int64_t>(i + 1);
    }
  };
  // The moment of the next packet and how many bytes it carries.
  struct Due {
    Clock::time_point at;
    size_t bytes;
  };
  std::optional<Due> nextDue() const;
  Clock::time_point nextTickFrom(Clock::time_point t) const;

  std::chrono::milliseconds latency_{kDefaultLatency};
  Clock::time_point lastPacket_{};
  std::deque<Segment> segments_;
};

}  // namespace nxdevsim::server
