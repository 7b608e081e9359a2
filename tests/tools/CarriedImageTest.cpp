// SPDX-License-Identifier: Apache-2.0
// The image the program carries: built by fwpack at build time, compiled in
// as :/RC_DATA/FRMV and registered without any call from the program.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFile>

#include "firmware/FirmwareImage.h"
#include "tests/tools/FwpackRunner.h"

namespace {

// False when the build carries a packager's image instead of the demo one.
constexpr bool IsDemoImage() {
  // The macros come from the build, so the same test source serves both kinds of image.
  return NXFW_CARRIED_IMAGE_IS_DEMO == 1;
}

std::string CarriedImagePath() {
  return NXFW_CARRIED_IMAGE_PATH;
}

// An empty result means that the resource could not be opened or holds nothing; callers check for
// it before they use the bytes.
std::vector<std::uint8_t> ResourceBytes() {
  QFile file(":/RC_DATA/FRMV");
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray data = file.readAll();
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// Compares the compiled-in bytes with the image file on disk, so a resource left over from an
// earlier image shows up.
TEST(CarriedImage, ResourceHoldsTheImageFile) {
  const std::vector<std::uint8_t> resource = ResourceBytes();
  ASSERT_FALSE(resource.empty()) << "no resource :/RC_DATA/FRMV";
  std::ifstream in(CarriedImagePath(), std::ios::binary);
  ASSERT_TRUE(in) << CarriedImagePath();
  const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(resource, file);
}

TEST(CarriedImage, LoadsAsTheDemoFirmware) {
  if (!IsDemoImage()) {
    // The sizes, version and date below belong to the demo image and would fail for another one.
    GTEST_SKIP() << "a packager's image is carried";
  }
  std::vector<std::uint8_t> image = ResourceBytes();
  // 311336 is the body of 311296 bytes plus the 40 bytes in front of it.
  ASSERT_EQ(image.size(), 311336u);
  TFirmwareVersion version;
  TFirmwareBlockList blocks;
  std::vector<std::string> errors;
  // The callback collects the loader's messages, so an image that is accepted with a complaint
  // still fails the test.
  ASSERT_TRUE(ParseFirmwareImage(image, version, blocks,
                                 [&errors](const std::string& line) { errors.push_back(line); }));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(version.FormatVersion(), "NXSV-10.71;");
  EXPECT_EQ(version.FormatDate(), "08-04-2019 15:26:20");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Size, 311296u);
}

TEST(CarriedImage, FwpackInfoShowsLengthAndMatchingChecksum) {
  const TFwpackRun info = RunFwpack({"info", CarriedImagePath()});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  const auto fields = InfoFields(info.Out);
  // The computed field goes on after the number, so only its first six characters, "0x" and four
  // hex digits, are compared.
  EXPECT_EQ(fields.at("Stored checksum"), fields.at("Computed checksum").substr(0, 6));
  EXPECT_NE(fields.at("Computed checksum").find("(match)"), std::string::npos);
  if (IsDemoImage()) {
    EXPECT_EQ(fields.at("Length (L)"), "311336 bytes");
    EXPECT_EQ(fields.at("Date fields"), "present (bit 31 set)");
    // 49192 is 311336 - 4 * 65536: the checksum covers the image size modulo 65536, not all of
    // this image.
    EXPECT_NE(fields.at("Computed checksum").find("over the first 49192 bytes"), std::string::npos);
    EXPECT_EQ(fields.at("Version"), "NXSV-10.71;");
    EXPECT_EQ(fields.at("Date"), "08-04-2019 15:26:20");
    EXPECT_EQ(fields.at("Body"), "311296 bytes at offset 40");
  }
}

}  // namespace
