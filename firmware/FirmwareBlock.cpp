// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareBlock.h"

#include "messages/Language.h"

namespace {
constexpr int MsgBlockTooBig = 50;
}

void FreeFirmwareBlocks(TFirmwareBlockList& blocks) {
  // The list holds the owning pointers, so any raw pointer to one of its blocks dangles after
  // this.
  blocks.clear();
}

EFirmwareBlockTooBig::EFirmwareBlockTooBig()
    : std::runtime_error(MessageText(CurrentLanguage, MsgBlockTooBig)) {}

std::unique_ptr<TFirmwareBlock> MakeFirmwareBlock(std::int32_t address,
                                                  std::span<const std::uint8_t> bytes) {
  // Exactly 0x200000 bytes still pass. The limit also makes the narrowing of the size to 32 bits
  // below lossless.
  if (bytes.size() > MaxFirmwareBlockSize) {
    throw EFirmwareBlockTooBig();
  }
  auto block = std::make_unique<TFirmwareBlock>();
  block->Address = address;
  block->Size = static_cast<std::uint32_t>(bytes.size());
  block->Data.assign(bytes.begin(), bytes.end());
  return block;
}
