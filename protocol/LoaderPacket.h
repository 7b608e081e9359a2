// SPDX-License-Identifier: Apache-2.0
// The bootloader's binary packet: a 14-byte little-endian header, an optional
// payload and a Checksum16 over the whole packet. Requests are built here as
// byte arrays; nothing relies on struct packing or on the host's byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Command codes of a request. 3, 8 and 9 are never sent.
enum LoaderCommand : std::uint16_t {
  lcEraseSector = 1,
  lcWritePart = 2,
  lcReadFirmwareVersion = 4,
  lcReadLoaderVersion = 5,
  lcEraseSectorEx = 6,
  lcWritePartEx = 7,
  lcReadProcessorId = 10,
  lcFinishSuccess = 11,
  lcFinishFailure = 12,
  lcStartApplication = 13,
};

// Response codes of a reply; any other code is a refusal.
enum LoaderResponse : std::uint16_t {
  lrDone = 0x80,
  lrProtected = 0x83,
  lrLocked = 0x8A,
};

// Wire layout: byte offsets of the header fields and the sizes that go with them.
inline constexpr std::size_t kPacketLengthOffset = 0;
inline constexpr std::size_t kPacketHeaderLengthOffset = 2;
inline constexpr std::size_t kPacketCodeOffset = 4;
inline constexpr std::size_t kPacketIndexOffset = 6;
inline constexpr std::size_t kPacketAddressOffset = 8;
inline constexpr std::size_t kPacketChecksumOffset = 12;
inline constexpr std::size_t kPacketHeaderSize = 14;
inline constexpr std::size_t kPacketPayloadOffset = kPacketHeaderSize;
inline constexpr std::size_t kPartPayloadSize = 512;
inline constexpr std::size_t kWritePartPacketSize = kPacketHeaderSize + kPartPayloadSize;  // 526

// What every request that is not an erase or a write carries.
inline constexpr std::uint16_t kConstantRequestIndex = 10;
inline constexpr std::uint32_t kConstantRequestAddress = 0;

// The header with host values.
struct TLoaderPacket {
  std::uint16_t Length = 0;
  std::uint16_t HeaderLength = 0;
  std::uint16_t Code = 0;
  std::uint16_t Index = 0;
  std::uint32_t Address = 0;
  std::uint16_t Checksum = 0;

  friend bool operator==(const TLoaderPacket&, const TLoaderPacket&) = default;
};

using THeaderBytes = std::array<std::uint8_t, kPacketHeaderSize>;
using TWritePartBytes = std::array<std::uint8_t, kWritePartPacketSize>;

// Writes the header's fields little-endian into the first 14 bytes of `out`.
void EncodeHeader(const TLoaderPacket& header, std::span<std::uint8_t, kPacketHeaderSize> out);

// Reads the header's fields from the first 14 bytes of `bytes`.
TLoaderPacket DecodeHeader(std::span<const std::uint8_t, kPacketHeaderSize> bytes);

// A request without payload (Index 10, Address 0): lcReadFirmwareVersion,
// lcReadLoaderVersion, lcReadProcessorId, lcFinishSuccess, lcFinishFailure,
// lcStartApplication.
THeaderBytes BuildConstantRequest(LoaderCommand code);

// An erase request (lcEraseSector or lcEraseSectorEx) for the sector in row
// `index` of its table, starting at `address`.
THeaderBytes BuildEraseRequest(LoaderCommand code, std::uint16_t index, std::uint32_t address);

// A write-part request (lcWritePart or lcWritePartEx) of 526 bytes: the
// 512-byte part at `address` of sector `index`.
TWritePartBytes BuildWritePartRequest(LoaderCommand code, std::uint16_t index,
                                      std::uint32_t address,
                                      std::span<const std::uint8_t, kPartPayloadSize> payload);
