// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bootloader's packet guard: a ones'-complement sum of little-endian
// 16-bit words (an odd last byte counts as the low byte of a word), without
// final inversion.

#include <cstdint>
#include <span>

namespace nxdevsim::device {

uint16_t packetSum(std::span<const uint8_t> bytes);

}  // namespace nxdevsim::device
