// SPDX-License-Identifier: Apache-2.0
#include "sim/wire/Frame.h"

#include "sim/wire/Bytes.h"

namespace nxdevsim::wire {

// Adds the header to outgoing messages and cuts incoming bytes back into messages. The receiving
// side calls feed with whatever arrived, then next until it reports Incomplete. The length counts
// the type byte but not itself: a payload of 3 bytes has length 4 and takes 8 bytes in all.
void appendFrame(std::vector<uint8_t>& out, MessageType type, std::span<const uint8_t> payload) {
  ByteWriter w(out);
  w.u32(static_cast<uint32_t>(payload.size() + 1));
  w.u8(static_cast<uint8_t>(type));
  w.bytes(payload);
}

std::vector<uint8_t> encodeFrame(MessageType type, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 5);
  appendFrame(out, type, payload);
  return out;
}

void FrameReader::feed(std::span<const uint8_t> bytes) {
  // Reclaim the consumed front only now and then, so that a long stream of
  // small frames costs no quadratic copying.
  if (start_ > 0 && (start_ == buffer_.size() || start_ > 65536)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameReader::Result FrameReader::next(Frame& out) {
  size_t avail = buffer_.size() - start_;
  if (avail < 4) {
    return Result::Incomplete;
  }
  ByteReader r(std::span<const uint8_t>(buffer_).subspan(start_, 4));
  uint32_t length = r.u32();
  // Zero is impossible because the type byte is counted. Testing before the body has arrived
  // reports a damaged length at once instead of waiting for bytes that may never come.
  if (length == 0 || length > kMaxFrameBytes) {
    return Result::Malformed;
  }
  // Nothing is consumed here, so the header is read again after the next feed.
  if (avail - 4 < length) {
    return Result::Incomplete;
  }
  const uint8_t* p = buffer_.data() + start_ + 4;
  // The type byte is not checked against the known values; that is left to the caller.
  out.type = static_cast<MessageType>(p[0]);
  out.payload.assign(p + 1, p + length);
  start_ += 4 + length;
  return Result::Frame;
}

}  // namespace nxdevsim::wire
