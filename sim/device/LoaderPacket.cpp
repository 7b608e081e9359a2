// SPDX-License-Identifier: Apache-2.0
#include "sim/device/LoaderPacket.h"

#include <algorithm>

#include "sim/device/PacketSum.h"

namespace nxdevsim::device {
namespace {

// Translates between packet bytes and header values. getField and putField hold the byte order and
// the bounds check, working from the HeaderField constants, so readHeader and buildPacket never
// handle offsets themselves. A field that does not fit completely reads as 0 and is not written.
uint32_t getField(std::span<const uint8_t> bytes, HeaderField field) {
  uint32_t v = 0;
  if (bytes.size() < field.offset + field.width) {
    return 0;
  }
  for (size_t i = field.width; i-- > 0;) {
    v = (v << 8) | bytes[field.offset + i];
  }
  return v;
}

}  // namespace

// Nullopt means that no row of kRequestKinds has this code.
std::optional<RequestKind> findRequestKind(uint16_t code) {
  for (const auto& kind : kRequestKinds) {
    if (kind.code == code) {
      return kind;
    }
  }
  return std::nullopt;
}

PacketHeader readHeader(std::span<const uint8_t> bytes) {
  PacketHeader h;
  h.length = static_cast<uint16_t>(getField(bytes, kLengthField));
  h.headerLength = static_cast<uint16_t>(getField(bytes, kHeaderLengthField));
  h.code = static_cast<uint16_t>(getField(bytes, kCodeField));
  h.index = static_cast<uint16_t>(getField(bytes, kIndexField));
  h.address = getField(bytes, kAddressField);
  h.checksum = static_cast<uint16_t>(getField(bytes, kChecksumField));
  return h;
}

void putField(std::span<uint8_t> packet, HeaderField field, uint32_t value) {
  if (packet.size() < field.offset + field.width) {
    return;
  }
  for (size_t i = 0; i < field.width; ++i) {
    // The lowest byte goes first: 526 (0x020E) in a two-byte field becomes 0E 02.
    packet[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::vector<uint8_t> buildPacket(uint16_t code, uint16_t index, uint32_t address,
                                 std::span<const uint8_t> payload) {
  // The zero fill matters for the checksum field, which is still 0 when the sum is taken.
  std::vector<uint8_t> packet(kHeaderBytes + payload.size(), 0);
  putField(packet, kLengthField, static_cast<uint32_t>(packet.size()));
  putField(packet, kHeaderLengthField, kHeaderBytes);
  putField(packet, kCodeField, code);
  putField(packet, kIndexField, index);
  putField(packet, kAddressField, address);
  std::copy(payload.begin(), payload.end(), packet.begin() + kHeaderBytes);
  // Has to come last, since the sum covers the header fields and the payload; a later change to
  // either would make it stale.
  putField(packet, kChecksumField, packetSum(packet));
  return packet;
}

}  // namespace nxdevsim::device
