// SPDX-License-Identifier: Apache-2.0
#pragma once
// Little-endian byte packing for the emulator's bus messages. Reading is
// bounds-checked: a short or damaged message sets a flag instead of reading
// past its end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nxdevsim::wire {

// Packs values by appending to a vector the caller owns, and unpacks them by moving a position
// through a span the caller keeps alive. Nothing in the bytes names a field, so reader and writer
// must agree on the order. A failed read is remembered and later numbers and texts come back as
// zero or empty, so a decoder can read all its fields and test ok() once at the end.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint8_t v) { put(&v, 1); }
  void u16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(b, 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    put(b, 4);
  }
  // Text with a 32-bit length in front; any byte values are allowed.
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    put(s.data(), s.size());
  }
  void bytes(std::span<const uint8_t> b) { put(b.data(), b.size()); }

 private:
  void put(const void* p, size_t n) {
    // Empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n == 0) {
      return;
    }
    const size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }

  std::vector<uint8_t>& out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

  uint8_t u8() { return need(1) ? in_[pos_++] : 0; }
  uint16_t u16() {
    if (!need(2)) {
      return 0;
    }
    uint16_t v = static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    // Two statements fix the order of the reads, which a single expression would not. Bytes 78 56
    // 34 12 give lo 0x5678 and hi 0x1234, together 0x12345678.
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | (hi << 16);
  }
  std::string text() {
    uint32_t n = u32();
    // The length is checked against the bytes left before the string is built, so a damaged length
    // cannot cause a huge allocation.
    if (!need(n)) {
      return {};
    }
    std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  // Cannot fail, and returns a view into the input, not a copy.
  std::span<const uint8_t> rest() {
    auto r = in_.subspan(pos_);
    pos_ = in_.size();
    return r;
  }

  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == in_.size(); }

 private:
  bool need(size_t n) {
    // Comparing with what is left avoids the overflow that pos_ + n could have; pos_ never passes
    // the size, so the subtraction cannot wrap.
    if (!ok_ || in_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace nxdevsim::wire
