// SPDX-License-Identifier: Apache-2.0
#include "sim/device/PacketSum.h"

namespace nxdevsim::device {

uint16_t packetSum(std::span<const uint8_t> bytes) {
  // Accumulate wide and fold the carries back in at the end: the same value
  // as adding word by word with end-around carry, since a non-empty sum of
  // that kind never folds to zero and the fold below never yields zero from a
  // non-zero total either.
  uint64_t total = 0;
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    total += static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8);
  }
  if (i < n) {
    total += bytes[i];
  }
  while (total > 0xFFFF) {
    total = (total & 0xFFFF) + (total >> 16);
  }
  return static_cast<uint16_t>(total);
}

}  // namespace nxdevsim::device
