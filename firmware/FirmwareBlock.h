// SPDX-License-Identifier: Apache-2.0
// One piece of firmware to be placed in the device's flash, and block lists.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

// The largest block the loader creates (2 MiB).
inline constexpr std::uint32_t MaxFirmwareBlockSize = 0x200000;

struct TFirmwareBlock {
  // Offset in the device's flash image; -1 means at the start of the first
  // sector that the write thread writes.
  std::int32_t Address = -1;
  std::uint32_t Size = 0;
  // The block's own copy of its Size bytes.
  std::vector<std::uint8_t> Data;
};

// An ordered list of blocks, owned by whoever holds the list.
using TFirmwareBlockList = std::vector<std::unique_ptr<TFirmwareBlock>>;

// Destroys every block of the list and empties it.
void FreeFirmwareBlocks(TFirmwareBlockList& blocks);

// Raised when a block larger than MaxFirmwareBlockSize would be created; the
// one error of the program that travels as an exception. what() is message 50
// ("Firmware block size is too big") in CurrentLanguage at the time of the
// throw.
class EFirmwareBlockTooBig : public std::runtime_error {
 public:
  EFirmwareBlockTooBig();
};

// A block at `address` holding a copy of `bytes`. Throws EFirmwareBlockTooBig,
// before anything is allocated, when `bytes` is larger than
// MaxFirmwareBlockSize.
std::unique_ptr<TFirmwareBlock> MakeFirmwareBlock(std::int32_t address,
                                                  std::span<const std::uint8_t> bytes);
