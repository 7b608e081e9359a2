// SPDX-License-Identifier: Apache-2.0
#include "sim/device/PacketAssembler.h"

#include "sim/device/LoaderPacket.h"

namespace nxdevsim::device {

// Collects bytes across calls in held_ and cuts off a packet as soon as its Length is covered, so
// one call may return none or several. An incomplete tail waits for the next call unless the gap
// exceeds kStaleAfter.
std::vector<PacketAssembler::Piece> PacketAssembler::feed(std::span<const uint8_t> bytes,
                                                          Clock::time_point now) {
  if (!held_.empty() && now - lastByte_ > kStaleAfter) {
    held_.clear();
  }
  lastByte_ = now;
  held_.insert(held_.end(), bytes.begin(), bytes.end());

  std::vector<Piece> pieces;
  while (held_.size() >= kLengthField.offset + kLengthField.width) {
    const size_t length = readHeader(held_).length;
    if (length < kHeaderBytes || length > kLargestRequest) {
      // With an impossible Length the next packet's start is unknown, so everything held goes into
      // this piece.
      pieces.push_back({std::move(held_), true});
      held_.clear();
      break;
    }
    if (held_.size() < length) {
      break;
    }
    pieces.push_back({std::vector<uint8_t>(held_.begin(), held_.begin() + length), false});
    held_.erase(held_.begin(), held_.begin() + length);
  }
  return pieces;
}

}  // namespace nxdevsim::device
