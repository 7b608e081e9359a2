// SPDX-License-Identifier: Apache-2.0
#include "protocol/LoaderPacket.h"

#include <algorithm>

#include "firmware/Checksum16.h"

namespace {

// Turns requests into the bytes the bootloader expects and reads header bytes back into host
// values. The three builders start from a zeroed array and end in Seal, which writes the header
// through EncodeHeader and then the checksum, so a payload has to be in place before that call.
// Shifts and masks fix the byte order: 0x1234 is stored as 34 12 on any host.
void Put16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  Put16(out, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t Get16(std::span<const std::uint8_t> in, std::size_t offset) {
  return static_cast<std::uint16_t>(in[offset] | (in[offset + 1] << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> in, std::size_t offset) {
  // Each half is widened to 32 unsigned bits first; shifting a promoted 16-bit value by 16 could
  // run into the sign bit of int.
  return static_cast<std::uint32_t>(Get16(in, offset)) |
         (static_cast<std::uint32_t>(Get16(in, offset + 2)) << 16);
}

// Fills in the header with Checksum 0, sums the whole packet, then stores the
// sum: the device checks the packet the same way.
void Seal(std::span<std::uint8_t> packet, std::uint16_t code, std::uint16_t index,
          std::uint32_t address) {
  TLoaderPacket header;
  // Counts header and payload together: 14 for a constant or erase request, 526 for a write-part
  // request.
  header.Length = static_cast<std::uint16_t>(packet.size());
  header.HeaderLength = kPacketHeaderSize;
  header.Code = code;
  header.Index = index;
  header.Address = address;
  header.Checksum = 0;
  EncodeHeader(header, packet.first<kPacketHeaderSize>());
  // The sum is computed before Put16 stores it, so bytes 12 and 13 still count as zero.
  Put16(packet, kPacketChecksumOffset, Checksum16(packet.data(), header.Length));
}

}  // namespace

void EncodeHeader(const TLoaderPacket& header, std::span<std::uint8_t, kPacketHeaderSize> out) {
  Put16(out, kPacketLengthOffset, header.Length);
  Put16(out, kPacketHeaderLengthOffset, header.HeaderLength);
  Put16(out, kPacketCodeOffset, header.Code);
  Put16(out, kPacketIndexOffset, header.Index);
  Put32(out, kPacketAddressOffset, header.Address);
  Put16(out, kPacketChecksumOffset, header.Checksum);
}

// Returns the fields as they stand. Whether HeaderLength or Checksum is right is left to the
// caller.
TLoaderPacket DecodeHeader(std::span<const std::uint8_t, kPacketHeaderSize> bytes) {
  TLoaderPacket header;
  header.Length = Get16(bytes, kPacketLengthOffset);
  header.HeaderLength = Get16(bytes, kPacketHeaderLengthOffset);
  header.Code = Get16(bytes, kPacketCodeOffset);
  header.Index = Get16(bytes, kPacketIndexOffset);
  header.Address = Get32(bytes, kPacketAddressOffset);
  header.Checksum = Get16(bytes, kPacketChecksumOffset);
  return header;
}

THeaderBytes BuildConstantRequest(LoaderCommand code) {
  THeaderBytes packet{};
  Seal(packet, code, kConstantRequestIndex, kConstantRequestAddress);
  return packet;
}

THeaderBytes BuildEraseRequest(LoaderCommand code, std::uint16_t index, std::uint32_t address) {
  THeaderBytes packet{};
  Seal(packet, code, index, address);
  return packet;
}

TWritePartBytes BuildWritePartRequest(LoaderCommand code, std::uint16_t index,
                                      std::uint32_t address,
                                      std::span<const std::uint8_t, kPartPayloadSize> payload) {
  TWritePartBytes packet{};
  // Fills bytes 14 to 525 ahead of Seal; copied later, they would be missing from the checksum.
  std::copy(payload.begin(), payload.end(), packet.begin() + kPacketPayloadOffset);
  Seal(packet, code, index, address);
  return packet;
}
