// SPDX-License-Identifier: Apache-2.0
#include "protocol/LoaderPacket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/Checksum16.h"

namespace {

using ::testing::ElementsAreArray;

// Pins the exact bytes of loader request packets: a 14-byte header of little-endian fields,
// followed by a 512-byte payload when a part is written. Fixed requests and the erase request are
// compared with literal bytes, while the write request is also checked by recomputing its
// checksum. The last test encodes a header and decodes it again, without any checksum being worked
// out.
struct ConstantRequestCase {
  LoaderCommand Code;
  std::array<std::uint8_t, 14> Bytes;
};

class ConstantRequestTest : public ::testing::TestWithParam<ConstantRequestCase> {};

TEST_P(ConstantRequestTest, BytesAndChecksumAreExact) {
  EXPECT_THAT(BuildConstantRequest(GetParam().Code), ElementsAreArray(GetParam().Bytes));
}

// Between these packets only the command at byte 4 and the checksum at byte 12 differ. The other
// words add up to 0x0E + 0x0E + 0x0A = 0x26, so command 0x04 gives 0x2A and command 0x0D gives
// 0x33.
INSTANTIATE_TEST_SUITE_P(
    AllSix, ConstantRequestTest,
    ::testing::Values(
        ConstantRequestCase{lcReadFirmwareVersion,
                            {0x0E, 0, 0x0E, 0, 0x04, 0, 0x0A, 0, 0, 0, 0, 0, 0x2A, 0}},
        ConstantRequestCase{lcReadLoaderVersion,
                            {0x0E, 0, 0x0E, 0, 0x05, 0, 0x0A, 0, 0, 0, 0, 0, 0x2B, 0}},
        ConstantRequestCase{lcReadProcessorId,
                            {0x0E, 0, 0x0E, 0, 0x0A, 0, 0x0A, 0, 0, 0, 0, 0, 0x30, 0}},
        ConstantRequestCase{lcFinishSuccess,
                            {0x0E, 0, 0x0E, 0, 0x0B, 0, 0x0A, 0, 0, 0, 0, 0, 0x31, 0}},
        ConstantRequestCase{lcFinishFailure,
                            {0x0E, 0, 0x0E, 0, 0x0C, 0, 0x0A, 0, 0, 0, 0, 0, 0x32, 0}},
        ConstantRequestCase{lcStartApplication,
                            {0x0E, 0, 0x0E, 0, 0x0D, 0, 0x0A, 0, 0, 0, 0, 0, 0x33, 0}}));

TEST(LoaderPacketTest, EraseRequestCarriesIndexAddressAndChecksum) {
  // The checksum adds 16-bit words, not bytes: 0x0E + 0x0E + 0x06 + 0x0B + 0xB000 = 0xB02D, stored
  // low byte first as 2D B0.
  EXPECT_THAT(BuildEraseRequest(lcEraseSectorEx, 11, 0xB000),
              ElementsAreArray<std::uint8_t>({0x0E, 0x00, 0x0E, 0x00, 0x06, 0x00, 0x0B, 0x00, 0x00,
                                              0xB0, 0x00, 0x00, 0x2D, 0xB0}));
}

TEST(LoaderPacketTest, WritePartRequestOfErasedBytes) {
  std::array<std::uint8_t, kPartPayloadSize> payload;
  payload.fill(0xFF);
  // The header words add up to 0x020E + 0x0E + 0x07 + 0x10 + 0x0200 + 0x01 = 0x0434. The payload
  // adds 256 words of 0xFFFF, which leave that sum unchanged because a carry out of 16 bits is
  // added back in; dropping the carries would give 0x0334 instead.
  const TWritePartBytes packet = BuildWritePartRequest(lcWritePartEx, 16, 0x10200, payload);

  ASSERT_EQ(packet.size(), 526u);
  EXPECT_THAT(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 12),
              ElementsAreArray<std::uint8_t>(
                  {0x0E, 0x02, 0x0E, 0x00, 0x07, 0x00, 0x10, 0x00, 0x00, 0x02, 0x01, 0x00}));
  EXPECT_EQ(packet[12], 0x34);
  EXPECT_EQ(packet[13], 0x04);
  EXPECT_THAT(std::vector<std::uint8_t>(packet.begin() + 14, packet.end()),
              ::testing::Each(std::uint8_t{0xFF}));
}

// The checksum must cover the payload as sent, taken while the field is zero.
TEST(LoaderPacketTest, WritePartChecksumCoversPayloadInPlace) {
  std::array<std::uint8_t, kPartPayloadSize> payload;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // The cast keeps the low 8 bits, so i = 37 gives 262 - 256 = 6. Neighbouring bytes differ,
    // which lets the comparison below notice a payload copied to the wrong offset.
    payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  TWritePartBytes packet = BuildWritePartRequest(lcWritePart, 3, 0x3200, payload);

  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + 14));
  const std::uint16_t stored = static_cast<std::uint16_t>(packet[12] | (packet[13] << 8));
  // The field must be zero again before the sum is recomputed, otherwise the stored checksum would
  // be added to itself.
  packet[12] = packet[13] = 0;
  EXPECT_EQ(stored, Checksum16(packet.data(), static_cast<std::uint16_t>(packet.size())));
  // A different payload must give a different sum here (the sum is not just of the header).
  payload[100] ^= 0x01;
  // Payload byte 100 goes from 0xBF to 0xBE. It is the low byte of its word, at packet offset 114,
  // so the word sum changes by one.
  const TWritePartBytes changed = BuildWritePartRequest(lcWritePart, 3, 0x3200, payload);
  EXPECT_NE(static_cast<std::uint16_t>(changed[12] | (changed[13] << 8)), stored);
}

TEST(LoaderPacketTest, HeaderEncodesLittleEndianAndDecodesBack) {
  // No two bytes of these fields are equal, so a swapped byte or field shows up. The checksum
  // 0x5566 is simply a value to encode here; it does not match the other fields.
  const TLoaderPacket header{0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x11223344, 0x5566};
  std::array<std::uint8_t, 14> bytes{};
  EncodeHeader(header, bytes);
  EXPECT_THAT(bytes, ElementsAreArray<std::uint8_t>({0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE,
                                                     0x44, 0x33, 0x22, 0x11, 0x66, 0x55}));
  EXPECT_EQ(DecodeHeader(bytes), header);
}

}  // namespace
