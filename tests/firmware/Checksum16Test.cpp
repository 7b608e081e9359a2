// SPDX-License-Identifier: Apache-2.0
#include "firmware/Checksum16.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TChecksumCase {
  std::vector<std::uint8_t> Bytes;
  std::uint16_t Expected;
};

class Checksum16Cases : public testing::TestWithParam<TChecksumCase> {};

TEST_P(Checksum16Cases, SumsLittleEndianWordsWithEndAroundCarry) {
  const TChecksumCase& c = GetParam();
  EXPECT_EQ(Checksum16(c.Bytes.data(), static_cast<std::uint16_t>(c.Bytes.size())), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Checksum16, Checksum16Cases,
    testing::Values(TChecksumCase{{0x61, 0x62, 0x63}, 0x62C4},        // "abc"
                    TChecksumCase{{0xFF, 0xFF, 0x01, 0x00}, 0x0001},  // carry wraps round
                    TChecksumCase{{0xFF, 0xFF, 0xFF}, 0x00FF},        // odd byte is a low byte
                    TChecksumCase{{}, 0x0000},
                    TChecksumCase{{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF},  // no final inversion
                    TChecksumCase{{0x00, 0x80, 0x00, 0x80}, 0x0001},
                    TChecksumCase{{0x01}, 0x0001}));

TEST(Checksum16, EmptyCountReadsNothing) {
  EXPECT_EQ(Checksum16(nullptr, 0), 0);
}

TEST(Checksum16, CountsOnlyTheGivenBytes) {
  // A caller with 65,537 bytes passes 1: only the first byte is summed.
  std::vector<std::uint8_t> bytes(65537, 0x11);
  bytes[0] = 0x05;
  EXPECT_EQ(Checksum16(bytes.data(), static_cast<std::uint16_t>(bytes.size())), 0x0005);
  EXPECT_EQ(Checksum16(bytes.data(), 2), 0x1105);
}

TEST(Checksum16, LongRunOfCarries) {
  // 32,767 words of 0xFFFF: every addition after the first carries round.
  std::vector<std::uint8_t> bytes(65534, 0xFF);
  EXPECT_EQ(Checksum16(bytes.data(), static_cast<std::uint16_t>(bytes.size())), 0xFFFF);
  bytes.push_back(0x02);  // 0xFFFF + 2 -> 0x0002 after the carry
  EXPECT_EQ(Checksum16(bytes.data(), static_cast<std::uint16_t>(bytes.size())), 0x0002);
}

}  // namespace
