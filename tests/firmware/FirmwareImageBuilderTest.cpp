// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareImageBuilder.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/Checksum16.h"
#include "firmware/FirmwareImageFormat.h"

namespace {

// Tests the layout of built images: a size word with the date flag in bit 31, the checksum, then
// the version text, the optional date text and the body. The raw bytes are read with two
// little-endian helpers, and a second test reads a built header back through the header reader.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is cast before its shift because 0x80 << 24 does not fit a signed int, and dated
  // images have that bit set.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(FirmwareImageBuilder, LaysOutTheCarriedImageHeader) {
  const std::vector<std::uint8_t> body(311296, 0xC3);
  const auto image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", body);
  ASSERT_EQ(image.size(), 311336u);
  // 8 header bytes + 11 of version text + 2 of date length + 19 of date text + 311,296 of body =
  // 311,336.
  EXPECT_EQ(U32(image, 0), 0x80000000u | 311336u);
  EXPECT_EQ(U16(image, 6), 11);
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 19), "NXSV-10.71;");
  EXPECT_EQ(U16(image, 19), 19);
  EXPECT_EQ(std::string(image.begin() + 21, image.begin() + 40), "08.04.2019 15:26:20");
  EXPECT_EQ(image[40], 0xC3);

  // The checksum covers bytes 0 to 49,191, taken with its own field as zero.
  std::vector<std::uint8_t> zeroed = image;
  zeroed[4] = zeroed[5] = 0;
  // 49,192 is the low 16 bits of the length: 311,336 - 4 * 65,536.
  EXPECT_EQ(U16(image, 4), Checksum16(zeroed.data(), 49192));
  EXPECT_NE(U16(image, 4), Checksum16(zeroed.data(), 49193));
}

TEST(FirmwareImageBuilder, HeaderReadsBackWhatWasBuilt) {
  auto image = BuildFirmwareImage("NXSV-2.05 beta", std::nullopt, std::vector<std::uint8_t>(9));
  TFirmwareImageHeader header;
  ASSERT_EQ(ReadFirmwareImageHeader(image, header), ImageHeaderStatus::Ok);
  EXPECT_EQ(header.Length, image.size());
  EXPECT_FALSE(header.DatePresent);
  EXPECT_EQ(header.StoredChecksum, header.ComputedChecksum);
  EXPECT_EQ(header.VersionText, "NXSV-2.05 beta");
  EXPECT_FALSE(header.DateText.has_value());
  // The body starts right after the 8 header bytes and the 14 characters of version text.
  EXPECT_EQ(header.BodyOffset, 22u);
}

TEST(FirmwareImageBuilder, RefusesTextsTheLayoutCannotHold) {
  // Both lengths are stored in 16 bits, so 0xFFFF is the longest text; 0x10000 would wrap to 0.
  const std::string longest(0xFFFF, 'a');
  const std::string tooLong(0x10000, 'a');
  EXPECT_NO_THROW(BuildFirmwareImage(longest, longest, {}));
  EXPECT_THROW(BuildFirmwareImage(tooLong, std::nullopt, {}), std::length_error);
  EXPECT_THROW(BuildFirmwareImage("NXSV-1.0", tooLong, {}), std::length_error);
}

}  // namespace
