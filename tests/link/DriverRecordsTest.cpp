// SPDX-License-Identifier: Apache-2.0
// The pure parts of the link: the deadline test on the wrapping counter and
// the reading of the drivers' device records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/DriverApi.h"
#include "link/TickCount.h"

namespace {

// Elapsed time is Now minus Start in unsigned 32-bit arithmetic, and Within expects true up to and
// including TimeoutMs: 1000 to 1100 passes a limit of 100, 1101 does not.
struct DeadlineCase {
  std::uint32_t Start;
  std::uint32_t Now;
  std::uint32_t TimeoutMs;
  bool Within;
};

class WithinTimeoutTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(WithinTimeoutTest, MeasuresElapsedTimeModulo2To32) {
  const DeadlineCase& c = GetParam();
  EXPECT_EQ(WithinTimeout(c.Start, c.Now, c.TimeoutMs), c.Within)
      << c.Start << " -> " << c.Now << " within " << c.TimeoutMs;
}

// The pair starting at 0xFFFFFF9C begins 100 ms before the wrap, so 0x64 is 200 ms later, just
// inside the limit, and 0x65 is 201.
INSTANTIATE_TEST_SUITE_P(
    Counter, WithinTimeoutTest,
    ::testing::Values(
        DeadlineCase{1000, 1000, 0, true}, DeadlineCase{1000, 1001, 0, false},
        DeadlineCase{1000, 1100, 100, true}, DeadlineCase{1000, 1101, 100, false},
        // Across the wrap: 0xFFFFFFF0 to 0x10 is 32 ms.
        DeadlineCase{0xFFFFFFF0u, 0x10, 32, true}, DeadlineCase{0xFFFFFFF0u, 0x10, 31, false},
        DeadlineCase{0xFFFFFFF0u, 0xFFFFFFFFu, 15, true}, DeadlineCase{0xFFFFFFFFu, 0, 1, true},
        DeadlineCase{0xFFFFFFFFu, 1, 1, false}, DeadlineCase{0xFFFFFF9Cu, 0x00000064u, 200, true},
        DeadlineCase{0xFFFFFF9Cu, 0x00000065u, 200, false},
        // A counter that went back reads as almost 2^32 ms later.
        DeadlineCase{1000, 999, 1000, false}, DeadlineCase{1000, 999, 0xFFFFFFFFu, true}));

TEST(TickCount, WrapsInsteadOfStopping) {
  // Cancels the current reading and leaves 5 less than zero, so the counter stands near 0xFFFFFFFB
  // and the 20 ms sleep carries it past the wrap.
  SetTickOffsetForTesting(0u - GetTickCount32() - 5u);
  const std::uint32_t before = GetTickCount32();
  SleepMs(20);
  const std::uint32_t after = GetTickCount32();
  // Put back before the checks, so that code running after this test reads the unshifted counter.
  SetTickOffsetForTesting(0);
  EXPECT_GT(before, 0xFFFF0000u);
  EXPECT_LT(after, before) << "the counter wrapped to small values";
  // Unsigned subtraction gives the true distance across the wrap: 0x0F minus 0xFFFFFFFB is 20.
  EXPECT_GE(static_cast<std::uint32_t>(after - before), 20u);
}

// Builds a record from its leading bytes. Resizing the by-value copy pads a short list with zeros,
// without which the memcpy would read past the vector's end; a longer list is cut.
NxUsbDeviceRecord RecordOf(std::vector<std::uint8_t> bytes) {
  NxUsbDeviceRecord record{};
  bytes.resize(NxUsbRecordSize);
  std::memcpy(record.Bytes, bytes.data(), NxUsbRecordSize);
  return record;
}

TEST(NxUsbDeviceRecordTest, ReadsLittleEndianCodeAndSerialText) {
  // The code comes from bytes 2 and 3, low byte first, so CD AB reads as 0xABCD. The text starts
  // at byte 4, keeps its leading zeros and ends at the zero before the two nines.
  const NxUsbDeviceRecord record =
      RecordOf({0x34, 0x12, 0xCD, 0xAB, '0', '0', '1', '2', '3', 0, '9', '9'});
  EXPECT_EQ(record.DeviceCode(), 0xABCD);
  EXPECT_EQ(record.SerialText(), "00123");
}

TEST(NxUsbDeviceRecordTest, SerialTextStopsAtTheEndOfItsField) {
  std::vector<std::uint8_t> bytes{0, 0, 1, 0};
  // Four leading bytes and 21 digits fill all 25, so only the field's length can end the text.
  bytes.insert(bytes.end(), 21, '7');  // no terminating zero
  const NxUsbDeviceRecord record = RecordOf(bytes);
  EXPECT_EQ(record.DeviceCode(), 1);
  EXPECT_EQ(record.SerialText(), std::string(21, '7'));
}

TEST(NxUsbDeviceRecordTest, RecordsLieBackToBack) {
  // The library fills a plain byte buffer of count x 25 bytes.
  std::vector<std::uint8_t> buffer(3 * NxUsbRecordSize, 0);
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::uint8_t* record = buffer.data() + i * NxUsbRecordSize;
    record[2] = static_cast<std::uint8_t>(0x10 + i);
    record[3] = 0x01;
    record[4] = static_cast<std::uint8_t>('1' + i);
  }
  // Indexing through this pointer works only while the struct is exactly NxUsbRecordSize bytes,
  // without padding. Each record has its own code and digit, so a wrong stride shows from the
  // second one on.
  const auto* records = reinterpret_cast<const NxUsbDeviceRecord*>(buffer.data());
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].DeviceCode(), 0x0110 + i);
    EXPECT_EQ(records[i].SerialText(), std::string(1, static_cast<char>('1' + i)));
  }
}

TEST(FtDeviceListInfoNodeTest, FieldTextIsBoundedByTheField) {
  FtDeviceListInfoNode node{};
  std::strcpy(node.Description, "Navrix");
  EXPECT_EQ(FieldText(node.Description), "Navrix");
  // Overwrites every byte of the field, so a reader that relied on a terminator would run on past
  // it.
  std::memset(node.SerialNumber, 'A', sizeof node.SerialNumber);  // unterminated
  EXPECT_EQ(FieldText(node.SerialNumber), std::string(16, 'A'));
  EXPECT_EQ(FieldText(node.Description).size(), 6u);
}

}  // namespace
