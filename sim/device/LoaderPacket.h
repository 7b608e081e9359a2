// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bootloader's packet as the device sees it: a 14-byte little-endian
// header (length, header length, code, index, address, checksum) and an
// optional payload; the requests it knows and the answers it gives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nxdevsim::device {

inline constexpr size_t kHeaderBytes = 14;
inline constexpr size_t kPartBytes = 512;
inline constexpr size_t kLargestRequest = kHeaderBytes + kPartBytes;

struct HeaderField {
  size_t offset;
  size_t width;
};
inline constexpr HeaderField kLengthField{0, 2};
inline constexpr HeaderField kHeaderLengthField{2, 2};
inline constexpr HeaderField kCodeField{4, 2};
inline constexpr HeaderField kIndexField{6, 2};
inline constexpr HeaderField kAddressField{8, 4};
inline constexpr HeaderField kChecksumField{12, 2};

// Answer codes. Done, Protected and Locked are what hosts act on; the others
// are this bootloader's own ways of saying "refused".
enum class Answer : uint16_t {
  Done = 0x80,
  BadLength = 0x81,
  BadHeader = 0x82,
  Protected = 0x83,
  BadChecksum = 0x84,
  UnknownCommand = 0x85,
  NoSuchSector = 0x86,
  BadAddress = 0x87,
  Locked = 0x8A,
};

enum class Operation {
  Erase,
  WritePart,
  ReadFirmwareVersion,
  ReadLoaderVersion,
  ReadProcessorId,
  FinishSuccess,
  FinishFailure,
  StartApplication,
};

// Which generation of the erase/write commands a request belongs to.
enum class CommandGeneration { Any, Older, Newer };

struct RequestKind {
  uint16_t code;
  Operation operation;
  CommandGeneration generation;
  uint16_t length;  // the only total length the request may have
};

inline constexpr std::array<RequestKind, 10> kRequestKinds{{
    {1, Operation::Erase, CommandGeneration::Older, kHeaderBytes},
    {2, Operation::WritePart, CommandGeneration::Older, kLargestRequest},
    {4, Operation::ReadFirmwareVersion, CommandGeneration::Any, kHeaderBytes},
    {5, Operation::ReadLoaderVersion, CommandGeneration::Any, kHeaderBytes},
    {6, Operation::Erase, CommandGeneration::Newer, kHeaderBytes},
    {7, Operation::WritePart, CommandGeneration::Newer, kLargestRequest},
    {10, Operation::ReadProcessorId, CommandGeneration::Any, kHeaderBytes},
    {11, Operation::FinishSuccess, CommandGeneration::Any, kHeaderBytes},
    {12, Operation::FinishFailure, CommandGeneration::Any, kHeaderBytes},
    {13, Operation::StartApplication, CommandGeneration::Any, kHeaderBytes},
}};

std::optional<RequestKind> findRequestKind(uint16_t code);

struct PacketHeader {
  uint16_t length = 0;
  uint16_t headerLength = 0;
  uint16_t code = 0;
  uint16_t index = 0;
  uint32_t address = 0;
  uint16_t checksum = 0;
};

// Reads whatever header fields the bytes cover; missing ones stay 0.
PacketHeader readHeader(std::span<const uint8_t> bytes);

// A complete packet with its checksum filled in.
std::vector<uint8_t> buildPacket(uint16_t code, uint16_t index, uint32_t address,
                                 std::span<const uint8_t> payload = {});

// Overwrites one header field in place (used to falsify echoes).
void putField(std::span<uint8_t> packet, HeaderField field, uint32_t value);

}  // namespace nxdevsim::device
