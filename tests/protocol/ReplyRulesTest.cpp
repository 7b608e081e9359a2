// SPDX-License-Identifier: Apache-2.0
#include "protocol/ReplyRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/ReplyBytes.h"

namespace {

using namespace std::string_literals;

// ---- Info replies

struct InfoCase {
  // Becomes the test's name, so it must be unique in the suite and made of letters, digits or
  // underscores.
  const char* Name;
  // May hold more bytes than were read; the surplus stands for what an earlier read left behind.
  std::vector<std::uint8_t> Buffer;
  // May also be larger than the buffer, as in the case that passes 5000 for 19 bytes.
  std::size_t BytesRead;
  bool Accepted;
  std::string Text;
};

class InfoReplyTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoReplyTest, AcceptsAndExtractsText) {
  const InfoCase& c = GetParam();
  EXPECT_EQ(InfoReplyAccepted(c.Buffer, c.BytesRead), c.Accepted);
  // A refused reply has no text to compare, so the Text of such a case is just a filler.
  if (c.Accepted) {
    EXPECT_EQ(InfoReplyText(c.Buffer, c.BytesRead), c.Text);
  }
}

// The s suffix keeps the closing zero, which a conversion from a plain literal would drop. That
// makes 11 characters and the zero, 12 bytes after the 14 of the header, hence the length 26.
const std::vector<std::uint8_t> kVersionReply =
    WithText(ReplyHeader(26, 14, 0x80, 10, 0), "NXSV-10.71;\0"s);

// The length field has to promise a payload, so 14 is refused even though 16 bytes arrived. It
// does not set where the text ends: a length of 20 still yields the seven characters of "BL-1.04",
// which run to byte 21. The text stops at a zero or at the last byte read, so 23 bytes leave 23 -
// 14 = 9 characters, "BOOT-1.05", and 14 bytes leave an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoReplyTest,
    ::testing::Values(
        InfoCase{"VersionText", kVersionReply, kVersionReply.size(), true, "NXSV-10.71;"},
        InfoCase{"IndexAddressChecksumIgnored",
                 WithText(ReplyHeader(20, 14, 0x80, 0x7777, 0xDEADBEEF), "BL-1.04\0"s), 22, true,
                 "BL-1.04"},
        InfoCase{"ThirteenBytes", ReplyHeader(14, 14, 0x80, 10, 0), 13, false, ""},
        InfoCase{"NothingRead", std::vector<std::uint8_t>(1024, 0), 0, false, ""},
        InfoCase{"LengthFourteenHasNoPayload", WithText(ReplyHeader(14, 14, 0x80, 10, 0), "X\0"s),
                 16, false, ""},
        InfoCase{"WrongHeaderLength", WithText(ReplyHeader(26, 16, 0x80, 10, 0), "NXSV-1.00\0"s),
                 24, false, ""},
        InfoCase{"ProtectedIsNotDone", WithText(ReplyHeader(26, 14, 0x83, 10, 0), "NXSV-1.00\0"s),
                 24, false, ""},
        InfoCase{"LockedIsNotDone", WithText(ReplyHeader(26, 14, 0x8A, 10, 0), "NXSV-1.00\0"s), 24,
                 false, ""},
        // The buffer goes on past the read with bytes of an earlier reply.
        InfoCase{"TextWithoutZeroEndsWithLastByteRead",
                 WithText(ReplyHeader(40, 14, 0x80, 10, 0), "BOOT-1.05XYZ"), 23, true, "BOOT-1.05"},
        InfoCase{"HeaderOnlyRead", WithText(ReplyHeader(40, 14, 0x80, 10, 0), "BOOT"), 14, true,
                 ""},
        InfoCase{"CountBeyondBufferIsClamped", WithText(ReplyHeader(18, 14, 0x80, 10, 0), "A-1.2"),
                 5000, true, "A-1.2"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(InfoReplyTest, ProcessorIdIsLittleEndianAtFourteen) {
  std::vector<std::uint8_t> reply = ReplyHeader(18, 14, 0x80, 10, 0);
  AppendLe(reply, 0x26013F37, 4);
  // The buffer grows to 1024 bytes as a reused one would be, while the count passed below stays at
  // the 18 bytes of the reply.
  reply.resize(1024, 0);
  ASSERT_TRUE(InfoReplyAccepted(reply, 18));
  EXPECT_EQ(InfoReplyProcessorId(reply, 18), 0x26013F37u);
}

TEST(InfoReplyTest, ProcessorIdTakesNothingPastTheBytesRead) {
  std::vector<std::uint8_t> reply = ReplyHeader(18, 14, 0x80, 10, 0);
  AppendLe(reply, 0x26013F37, 4);
  // Sixteen bytes read leave two of the id, 0x37 and 0x3F. The missing upper bytes count as zero,
  // giving 0x3F37.
  EXPECT_EQ(InfoReplyProcessorId(reply, 16), 0x3F37u);
  // Here the buffer is the tighter limit: the count says 18, but the span ends after 15 bytes, so
  // one id byte remains.
  EXPECT_EQ(InfoReplyProcessorId(std::span(reply).first(15), 18), 0x37u);
}

// ---- One sector attempt

struct AttemptCase {
  const char* Name;
  // When false, the attempt is to be tried again even if the buffer holds a perfect reply.
  bool WriteSucceeded;
  std::vector<std::uint8_t> Reply;
  std::size_t BytesRead;
  // Set for write-part requests and clear for erase, where the address in the reply may differ
  // from the one sent.
  bool CheckAddress;
  SectorAttempt Outcome;
  // Tells whether the reply got far enough for its code to be kept. Code is compared only in that
  // case.
  bool Records;
  std::uint16_t Code;
};

constexpr std::uint16_t kIndex = 16;
// Lies 512 bytes past 0x10000, so it differs from a sector start.
constexpr std::uint32_t kAddress = 0x10200;

class SectorAttemptTest : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(SectorAttemptTest, Judged) {
  const AttemptCase& c = GetParam();
  const TSectorAttemptResult r =
      JudgeSectorAttempt(c.WriteSucceeded, c.BytesRead, c.Reply, kIndex, kAddress, c.CheckAddress);
  EXPECT_EQ(r.Outcome, c.Outcome);
  EXPECT_EQ(r.RecordsCode, c.Records);
  if (c.Records) {
    EXPECT_EQ(r.Code, c.Code);
  }
}

const auto kGood = ReplyHeader(14, 14, 0x80, kIndex, kAddress);

// A failed write or a byte count other than 14, above or below, leads to another attempt. Once
// exactly 14 bytes are there, a wrong length, header length, index or checked address refuses the
// sector and records nothing. The code is looked at after those fields, so 0x8A and 0x81 are
// refused but recorded, and 0x83 is recorded with an outcome of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectorAttemptTest,
    ::testing::Values(
        AttemptCase{"Done", true, kGood, 14, true, SectorAttempt::Done, true, 0x80},
        AttemptCase{"WriteFailed", false, kGood, 14, true, SectorAttempt::TryAgain, false, 0},
        AttemptCase{"NoReply", true, kGood, 0, true, SectorAttempt::TryAgain, false, 0},
        AttemptCase{"ThirteenBytes", true, kGood, 13, true, SectorAttempt::TryAgain, false, 0},
        AttemptCase{"FifteenBytes", true, WithText(kGood, "x"), 15, true, SectorAttempt::TryAgain,
                    false, 0},
        AttemptCase{"WrongLength", true, ReplyHeader(15, 14, 0x80, kIndex, kAddress), 14, true,
                    SectorAttempt::Refused, false, 0},
        AttemptCase{"WrongHeaderLength", true, ReplyHeader(14, 12, 0x80, kIndex, kAddress), 14,
                    true, SectorAttempt::Refused, false, 0},
        AttemptCase{"WrongIndex", true, ReplyHeader(14, 14, 0x80, kIndex + 1, kAddress), 14, true,
                    SectorAttempt::Refused, false, 0},
        AttemptCase{"WrongAddressOnWritePart", true,
                    ReplyHeader(14, 14, 0x80, kIndex, kAddress + 512), 14, true,
                    SectorAttempt::Refused, false, 0},
        AttemptCase{"AddressNotCheckedOnErase", true, ReplyHeader(14, 14, 0x80, kIndex, 0), 14,
                    false, SectorAttempt::Done, true, 0x80},
        AttemptCase{"Protected", true, ReplyHeader(14, 14, 0x83, kIndex, kAddress), 14, true,
                    SectorAttempt::Protected, true, 0x83},
        AttemptCase{"Locked", true, ReplyHeader(14, 14, 0x8A, kIndex, kAddress), 14, true,
                    SectorAttempt::Refused, true, 0x8A},
        AttemptCase{"OtherCode", true, ReplyHeader(14, 14, 0x81, kIndex, kAddress), 14, true,
                    SectorAttempt::Refused, true, 0x81}),
    [](const auto& info) { return std::string(info.param.Name); });

// Both erase codes must give false, since an erase reply may carry a different address and still
// count as done.
TEST(SectorAttemptTest, WritePartCodesCheckTheAddress) {
  EXPECT_TRUE(IsWritePartCommand(lcWritePart));
  EXPECT_TRUE(IsWritePartCommand(lcWritePartEx));
  EXPECT_FALSE(IsWritePartCommand(lcEraseSector));
  EXPECT_FALSE(IsWritePartCommand(lcEraseSectorEx));
}

}  // namespace
