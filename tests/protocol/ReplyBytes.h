// SPDX-License-Identifier: Apache-2.0
// Reply packets written out byte by byte, independently of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// A header with the given fields; Checksum is deliberately garbage, since the
// host never examines it.
inline std::vector<std::uint8_t> ReplyHeader(std::uint16_t length, std::uint16_t headerLength,
                                             std::uint16_t code, std::uint16_t index,
                                             std::uint32_t address) {
  std::vector<std::uint8_t> bytes;
  AppendLe(bytes, length, 2);
  AppendLe(bytes, headerLength, 2);
  AppendLe(bytes, code, 2);
  AppendLe(bytes, index, 2);
  AppendLe(bytes, address, 4);
  AppendLe(bytes, 0xBEEF, 2);
  return bytes;
}

inline std::vector<std::uint8_t> WithText(std::vector<std::uint8_t> bytes,
                                          const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}
