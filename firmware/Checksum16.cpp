// SPDX-License-Identifier: Apache-2.0
#include "firmware/Checksum16.h"

namespace {

// Both arguments must be at most 0xFFFF: the total then stays within 0x1FFFE and one fold brings
// it back to 16 bits. 0xFFFF plus 0x0002 gives 0x10001, which becomes 0x0002.
std::uint32_t AddWithCarry(std::uint32_t sum, std::uint32_t word) {
  sum += word;
  if (sum > 0xFFFF) {
    sum = sum - 0x10000 + 1;
  }
  return sum;
}

}  // namespace

std::uint16_t Checksum16(const std::uint8_t* data, std::uint16_t count) {
  std::uint32_t sum = 0;
  std::uint32_t position = 0;
  std::uint32_t remaining = count;
  while (remaining >= 2) {
    sum = AddWithCarry(sum, data[position] + 256u * data[position + 1]);
    position += 2;
    remaining -= 2;
  }
  if (remaining == 1) {
    sum = AddWithCarry(sum, data[position]);
  }
  return static_cast<std::uint16_t>(sum);
}
