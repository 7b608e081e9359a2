// SPDX-License-Identifier: Apache-2.0
#pragma once
// Bootloader request bytes as a host builds them, written for the tests from
// the wire description (independent of the emulator's own packet code), and
// a reader for the reply header.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nxfw::testkit {

// Word by word with end-around carry, as the wire description states it.
inline uint16_t referenceChecksum(std::span<const uint8_t> bytes) {
  // The sum is folded after each addition, so it never exceeds 0xFFFF between steps and cannot
  // overflow 32 bits. An empty span gives 0.
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    if (sum > 0xFFFF) {
      // Dropping 0x10000 and adding 1 puts the carry back in at the low end: 0xFFFF + 0x0002 =
      // 0x10001 becomes 0x0002.
      sum = sum - 0x10000 + 1;
    }
  }
  // A last odd byte counts as the low half of a word whose high half is zero.
  if (i < bytes.size()) {
    sum += bytes[i];
    if (sum > 0xFFFF) {
      sum = sum - 0x10000 + 1;
    }
  }
  return static_cast<uint16_t>(sum);
}

// Header layout, low byte first: length at 0, header length 14 at 2, code at 4, index at 6,
// address at 8, checksum at 12, then the payload from 14. The total has to fit the 16-bit length,
// so a payload may have at most 65521 bytes.
inline std::vector<uint8_t> loaderRequest(uint16_t code, uint16_t index, uint32_t address,
                                          std::span<const uint8_t> payload = {}) {
  const auto length = static_cast<uint16_t>(14 + payload.size());
  std::vector<uint8_t> p(length, 0);
  // Writes the low `width` bytes of the value, lowest first: put(8, 0xB000, 4) stores 00 B0 00 00.
  auto put = [&p](size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      p[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  };
  put(0, length, 2);
  put(2, 14, 2);
  put(4, code, 2);
  put(6, index, 2);
  put(8, address, 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    p[14 + i] = payload[i];
  }
  // Must come last: the sum covers the payload too, and bytes 12 and 13 still have to be zero
  // while it is taken. For code 4, index 10 and address 0 it is 14 + 14 + 4 + 10 = 42, stored as
  // 2A 00.
  put(12, referenceChecksum(p), 2);
  return p;
}

// The checksum at offset 12 is not kept here; a test that needs it reads the raw reply.
struct ReplyHeader {
  uint16_t length = 0;
  uint16_t headerLength = 0;
  uint16_t code = 0;
  uint16_t index = 0;
  uint32_t address = 0;
};

// A reply shorter than 14 bytes gives a header of zeros, so a length of 0 tells the caller that
// there was nothing to decode.
inline ReplyHeader replyHeader(std::span<const uint8_t> r) {
  ReplyHeader h;
  if (r.size() >= 14) {
    h.length = static_cast<uint16_t>(r[0] | (r[1] << 8));
    h.headerLength = static_cast<uint16_t>(r[2] | (r[3] << 8));
    h.code = static_cast<uint16_t>(r[4] | (r[5] << 8));
    h.index = static_cast<uint16_t>(r[6] | (r[7] << 8));
    // The top byte is widened to unsigned before its shift, because a value of 0x80 or more would
    // reach the sign bit of an int.
    h.address = static_cast<uint32_t>(r[8] | (r[9] << 8) | (r[10] << 16)) |
                (static_cast<uint32_t>(r[11]) << 24);
  }
  return h;
}

// Request codes and answer codes of the bootloader.
inline constexpr uint16_t kEraseSector = 1;
inline constexpr uint16_t kWritePart = 2;
inline constexpr uint16_t kReadFirmwareVersion = 4;
inline constexpr uint16_t kReadLoaderVersion = 5;
inline constexpr uint16_t kEraseSectorEx = 6;
inline constexpr uint16_t kWritePartEx = 7;
inline constexpr uint16_t kReadProcessorId = 10;
inline constexpr uint16_t kFinishSuccess = 11;
inline constexpr uint16_t kFinishFailure = 12;
inline constexpr uint16_t kStartApplication = 13;
// The answer codes from here on have bit 7 set, which keeps them apart from the request codes
// above.
inline constexpr uint16_t kDone = 0x80;
inline constexpr uint16_t kProtected = 0x83;
inline constexpr uint16_t kLocked = 0x8A;

// The constant requests exactly as the wire description spells them out.
inline const std::vector<uint8_t> kReadFirmwareVersionBytes = {
    0x0E, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00};
// The constant requests with index 10 and address 0 have a checksum of 38 plus the code, here 38 +
// 5 = 0x2B.
inline const std::vector<uint8_t> kReadLoaderVersionBytes = {
    0x0E, 0x00, 0x0E, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2B, 0x00};
inline const std::vector<uint8_t> kReadProcessorIdBytes = {
    0x0E, 0x00, 0x0E, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00};
inline const std::vector<uint8_t> kFinishSuccessBytes = {0x0E, 0x00, 0x0E, 0x00, 0x0B, 0x00, 0x0A,
                                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00};
inline const std::vector<uint8_t> kFinishFailureBytes = {0x0E, 0x00, 0x0E, 0x00, 0x0C, 0x00, 0x0A,
                                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00};
inline const std::vector<uint8_t> kStartApplicationBytes = {
    0x0E, 0x00, 0x0E, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x00};
// Erase sector 11 at 0xB000 with the newer command.
inline const std::vector<uint8_t> kEraseSector11Bytes = {0x0E, 0x00, 0x0E, 0x00, 0x06, 0x00, 0x0B,
                                                         0x00, 0x00, 0xB0, 0x00, 0x00, 0x2D, 0xB0};

// The bytes of the text alone, with no terminating zero.
inline std::vector<uint8_t> textBytes(const std::string& s) {
  return {s.begin(), s.end()};
}

}  // namespace nxfw::testkit
