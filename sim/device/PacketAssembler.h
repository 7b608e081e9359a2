// SPDX-License-Identifier: Apache-2.0
#pragma once
// Cuts the bootloader's incoming byte stream into packets by their Length
// field. A Length no request can have is refused at once and the bytes held
// are dropped; a packet left unfinished for a while is dropped too, so that a
// host that gave up half-way does not wedge the bootloader.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace nxdevsim::device {

class PacketAssembler {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kStaleAfter{500};

  struct Piece {
    std::vector<uint8_t> bytes;
    bool impossibleLength = false;  // bytes are what was held when it was seen
  };

  std::vector<Piece> feed(std::span<const uint8_t> bytes, Clock::time_point now);
  void reset() { held_.clear(); }

 private:
  std::vector<uint8_t> held_;
  Clock::time_point lastByte_{};
};

}  // namespace nxdevsim::device
