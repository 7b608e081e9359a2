// SPDX-License-Identifier: Apache-2.0
// The 16-bit checksum that guards bootloader packets and firmware images.
#pragma once

#include <cstdint>

// Sum of the little-endian 16-bit words of the first `count` bytes of `data`
// with end-around carry and no final inversion; an odd last byte counts as a
// word with a zero high byte. `count` is 16 bits wide on purpose: a caller
// holding a larger size passes it modulo 65536, and only that many bytes are
// summed. An empty buffer gives 0.
std::uint16_t Checksum16(const std::uint8_t* data, std::uint16_t count);
