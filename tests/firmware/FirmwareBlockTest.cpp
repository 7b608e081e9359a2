// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareBlock.h"

#include <vector>

#include <gtest/gtest.h>

#include "messages/Language.h"

namespace {

// Tests the making and freeing of firmware blocks: a block owns a copy of its bytes, a size over
// the limit throws with a text in the current language, and freeing a list leaves it empty.
TEST(FirmwareBlock, HoldsItsOwnCopyUpToTheLimit) {
  std::vector<std::uint8_t> bytes(MaxFirmwareBlockSize, 0x5A);
  bytes.back() = 0xA5;
  const auto block = MakeFirmwareBlock(-1, bytes);
  // Changing the source after the block was made shows whether the block shares its memory.
  bytes.back() = 0;
  EXPECT_EQ(block->Address, -1);
  EXPECT_EQ(block->Size, MaxFirmwareBlockSize);
  ASSERT_EQ(block->Data.size(), MaxFirmwareBlockSize);
  EXPECT_EQ(block->Data.back(), 0xA5);
}

TEST(FirmwareBlock, OneByteOverTheLimitThrowsMessage50) {
  const std::vector<std::uint8_t> bytes(MaxFirmwareBlockSize + 1);
  // The language is a global that other tests read too, so it is put back at the end.
  const int saved = CurrentLanguage;
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    CurrentLanguage = language;
    try {
      (void)MakeFirmwareBlock(-1, bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EFirmwareBlockTooBig& e) {
      EXPECT_STREQ(e.what(), MessageText(language, 50));
    }
  }
  CurrentLanguage = saved;
}

TEST(FirmwareBlock, EmptyBlock) {
  const auto block = MakeFirmwareBlock(0x1000, {});
  EXPECT_EQ(block->Address, 0x1000);
  EXPECT_EQ(block->Size, 0u);
  EXPECT_TRUE(block->Data.empty());
}

TEST(FirmwareBlock, FreeEmptiesTheList) {
  TFirmwareBlockList blocks;
  const std::uint8_t byte = 1;
  blocks.push_back(MakeFirmwareBlock(-1, {&byte, 1}));
  blocks.push_back(MakeFirmwareBlock(-1, {&byte, 1}));
  FreeFirmwareBlocks(blocks);
  EXPECT_TRUE(blocks.empty());
  // Freeing a list that is already empty must do no harm.
  FreeFirmwareBlocks(blocks);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
