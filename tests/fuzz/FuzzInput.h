// SPDX-License-Identifier: Apache-2.0
// Reading a fuzzer's bytes as the fields of a structured input. Every read
// succeeds: past the end it gives zeros and empty spans, so any byte string
// is a valid input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : Bytes(data, size) {}

  bool Empty() const { return Bytes.empty(); }
  std::size_t Left() const { return Bytes.size(); }

  std::uint8_t U8() {
    const auto b = Take(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | static_cast<std::uint32_t>(U16()) << 16;
  }

  // At most `count` bytes: fewer at the end of the input.
  std::span<const std::uint8_t> Take(std::size_t count) {
    const auto taken = Bytes.first(std::min(count, Bytes.size()));
    Bytes = Bytes.subspan(taken.size());
    return taken;
  }
  std::span<const std::uint8_t> Rest() { return Take(Bytes.size()); }

  // The bytes up to the next `end` byte (which is skipped), or the rest.
  std::string Until(std::uint8_t end) {
    const auto at = std::find(Bytes.begin(), Bytes.end(), end);
    const std::size_t length = static_cast<std::size_t>(at - Bytes.begin());
    const auto text = Take(length);
    Take(1);
    return std::string(text.begin(), text.end());
  }

 private:
  std::span<const std::uint8_t> Bytes;
};
