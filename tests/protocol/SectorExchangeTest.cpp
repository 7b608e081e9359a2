// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/ReplyRules.h"
#include "tests/protocol/ReplyBytes.h"
#include "tests/protocol/ScriptedChannel.h"

namespace {

// Drives the sector exchange, which sends a request, reads a 14-byte reply and retries, against a
// scripted channel instead of a device. A test builds the request, queues one scripted step per
// expected write, runs the exchange and then compares the result with the writes, reads and
// discards the channel recorded. The reply buffer belongs to the caller and lives across
// exchanges, and some tests check what is left in it. Others check that late bytes of a cut reply
// are dropped before a retry.
constexpr std::uint16_t kSector = 16;
// This is the second 512-byte part of the sector, so its address cannot be mistaken for the sector
// start that the erase request carries.
constexpr std::uint32_t kPartAddress = 0x10200;
constexpr std::uint32_t kSectorStart = 0x10000;

// Returned as a vector so that this 526-byte request and the 14-byte erase request can go through
// the same test body.
std::vector<std::uint8_t> WritePartRequest() {
  std::array<std::uint8_t, kPartPayloadSize> payload;
  payload.fill(0x5A);
  const auto bytes = BuildWritePartRequest(lcWritePartEx, kSector, kPartAddress, payload);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> EraseRequest() {
  const auto bytes = BuildEraseRequest(lcEraseSectorEx, kSector, kSectorStart);
  return {bytes.begin(), bytes.end()};
}

// A complete reply is a bare header of 14 bytes. The index defaults to the one in the requests,
// and a test passes another to provoke a mismatch.
std::vector<std::uint8_t> Reply(std::uint16_t code, std::uint32_t address,
                                std::uint16_t index = kSector) {
  return ReplyHeader(14, 14, code, index, address);
}

// Leaves 13 bytes, one fewer than the exchange accepts. The reply passed in must not be empty,
// because pop_back needs an element.
std::vector<std::uint8_t> Short(std::vector<std::uint8_t> reply) {
  reply.pop_back();
  return reply;
}

TScriptedStep Answer(std::vector<std::uint8_t> reply) {
  return {true, std::move(reply)};
}
// The write succeeds but the read returns zero bytes, as after a time-out.
const TScriptedStep kSilence{true, {}};
// The attempt ends at the write, so it adds to Attempts but not to Reads.
const TScriptedStep kWriteFails{false, {}};

struct ExchangeCase {
  const char* Name;
  bool WritePart;  // else erase
  // Each write takes one step. Steps beyond the expected attempts are there on purpose: a good
  // answer left waiting would turn the outcome into Done if the exchange made one attempt too
  // many.
  std::vector<TScriptedStep> Script;
  SectorOutcome Outcome;
  int Attempts;
  // Smaller than Attempts when writes fail, as in the case with three attempts and one read.
  int Reads;
  // Empty when no reply got as far as having its code accepted for recording.
  std::optional<std::uint16_t> Recorded;
};

class SectorExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(SectorExchangeTest, RunsAttemptsAsScripted) {
  const ExchangeCase& c = GetParam();
  const std::vector<std::uint8_t> request = c.WritePart ? WritePartRequest() : EraseRequest();
  // The callbacks capture a pointer to this object, so it has to outlive the exchange.
  TScriptedChannel channel(c.Script);
  THeaderBytes reply{};

  const TSectorExchangeResult result =
      RunSectorExchange(request, reply, channel.Write(), channel.Read(), channel.Discard());

  EXPECT_EQ(result.Outcome, c.Outcome);
  EXPECT_EQ(result.Attempts, c.Attempts);
  EXPECT_EQ(result.RecordedCode, c.Recorded);
  // Every attempt sends the whole request again, unchanged.
  ASSERT_EQ(channel.Writes.size(), static_cast<std::size_t>(c.Attempts));
  for (const auto& sent : channel.Writes) {
    EXPECT_EQ(sent, request);
  }
  // One read per attempt whose write succeeded, of at most 14 bytes within 1000 ms.
  EXPECT_EQ(channel.Reads.size(), static_cast<std::size_t>(c.Reads));
  // Each also holds for an empty list, so the count above is what proves that the reads took
  // place.
  EXPECT_THAT(channel.Reads, ::testing::Each(TReadCall{14, 1000}));
}

// Three attempts are the limit: after three silent ones the good fourth answer stays unused. A
// complete reply with a wrong field or a refusing code ends the exchange at once, so the good
// answer queued behind it is not reached either. For the wrong address the reply carries 0x10200 +
// 512 = 0x10400. Silence leaves no code, but a locked reply on the third attempt is still
// recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectorExchangeTest,
    ::testing::Values(
        ExchangeCase{"DoneAtOnce",
                     true,
                     {Answer(Reply(lrDone, kPartAddress))},
                     SectorOutcome::Done,
                     1,
                     1,
                     lrDone},
        ExchangeCase{
            "ShortReplyIsTriedAgain",
            true,
            {Answer(Short(Reply(lrDone, kPartAddress))), Answer(Reply(lrDone, kPartAddress))},
            SectorOutcome::Done,
            2,
            2,
            lrDone},
        ExchangeCase{"FailedWritesAreTriedAgainWithoutRead",
                     false,
                     {kWriteFails, kWriteFails, Answer(Reply(lrDone, kSectorStart))},
                     SectorOutcome::Done,
                     3,
                     1,
                     lrDone},
        ExchangeCase{"ThreeSilentAttemptsAreRefused",
                     true,
                     {kSilence, kSilence, kSilence, Answer(Reply(lrDone, kPartAddress))},
                     SectorOutcome::Refused,
                     3,
                     3,
                     std::nullopt},
        ExchangeCase{
            "WrongIndexEndsWithoutRetry",
            false,
            {Answer(Reply(lrDone, kSectorStart, kSector + 1)), Answer(Reply(lrDone, kSectorStart))},
            SectorOutcome::Refused,
            1,
            1,
            std::nullopt},
        ExchangeCase{
            "WrongAddressEchoOnWritePartEndsWithoutRetry",
            true,
            {Answer(Reply(lrDone, kPartAddress + 512)), Answer(Reply(lrDone, kPartAddress))},
            SectorOutcome::Refused,
            1,
            1,
            std::nullopt},
        ExchangeCase{"EraseDoesNotCheckTheAddress",
                     false,
                     {Answer(Reply(lrDone, 0x12345678))},
                     SectorOutcome::Done,
                     1,
                     1,
                     lrDone},
        ExchangeCase{"ProtectedCountsAsDone",
                     false,
                     {Answer(Reply(lrProtected, kSectorStart))},
                     SectorOutcome::Protected,
                     1,
                     1,
                     lrProtected},
        ExchangeCase{"LockedIsRefusedAndRecorded",
                     true,
                     {Answer(Reply(lrLocked, kPartAddress)), Answer(Reply(lrDone, kPartAddress))},
                     SectorOutcome::Refused,
                     1,
                     1,
                     lrLocked},
        ExchangeCase{"SilenceThenLocked",
                     true,
                     {kSilence, kSilence, Answer(Reply(lrLocked, kPartAddress))},
                     SectorOutcome::Refused,
                     3,
                     3,
                     lrLocked}),
    [](const auto& info) { return std::string(info.param.Name); });

// The write thread reports the reply buffer's fields as the last read left
// them, so an exchange must not clear it; and it keeps its last response code
// when an exchange records none.
TEST(SectorExchangeBufferTest, ReplyBufferKeepsTheLastReadAcrossParts) {
  const auto firstPart = [] {
    std::array<std::uint8_t, kPartPayloadSize> payload{};
    const auto bytes = BuildWritePartRequest(lcWritePart, kSector, kSectorStart, payload);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }();
  const std::vector<std::uint8_t> firstReply = Reply(lrDone, kSectorStart);
  // The first exchange uses one step. The second uses the other three: silence, a 13-byte reply
  // and silence again, which exhausts its attempts.
  TScriptedChannel channel({Answer(firstReply), kSilence, Answer(Short(Reply(0x99, 0))), kSilence});
  THeaderBytes reply{};
  // Plays the part of the write thread's last response code, which is replaced only when an
  // exchange records one.
  std::uint32_t lastResponse = 0;

  auto first =
      RunSectorExchange(firstPart, reply, channel.Write(), channel.Read(), channel.Discard());
  // Stops the test here on failure, because the checks below depend on the buffer this exchange
  // filled.
  ASSERT_EQ(first.Outcome, SectorOutcome::Done);
  if (first.RecordedCode) {
    lastResponse = *first.RecordedCode;
  }
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), firstReply.begin()));

  // Passes the same reply buffer without clearing it, as successive parts do.
  auto second = RunSectorExchange(WritePartRequest(), reply, channel.Write(), channel.Read(),
                                  channel.Discard());
  EXPECT_EQ(second.Outcome, SectorOutcome::Refused);
  EXPECT_EQ(second.RecordedCode, std::nullopt);
  if (second.RecordedCode) {
    lastResponse = *second.RecordedCode;
  }
  EXPECT_EQ(lastResponse, lrDone);
  // The short reply of 13 bytes overwrote all but the last byte of the first.
  std::vector<std::uint8_t> expected = Short(Reply(0x99, 0));
  // Byte 13 is the high byte of the checksum, 0xBE, left from the first exchange. The silent read
  // that came last put nothing in the buffer, so the 13 bytes before it are still those of the
  // short reply.
  expected.push_back(firstReply[13]);
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), expected.begin()));
}

TEST(SectorExchangeBufferTest, RequestShorterThanHeaderIsRefusedWithoutSending) {
  TScriptedChannel channel({Answer(Reply(lrDone, 0))});
  THeaderBytes reply{};
  // One byte less than a header, so there is no complete request to send. The exchange must return
  // before the first write, with zero attempts.
  const std::vector<std::uint8_t> truncated(13, 0);
  const auto result =
      RunSectorExchange(truncated, reply, channel.Write(), channel.Read(), channel.Discard());
  EXPECT_EQ(result.Outcome, SectorOutcome::Refused);
  EXPECT_EQ(result.Attempts, 0);
  EXPECT_TRUE(channel.Writes.empty());
}

}  // namespace

// A reply in two pieces whose second piece comes after the read: the retry
// must not take that rest for the start of its own reply.
struct LateRestCase {
  const char* Name;
  bool WritePart;
  // Bytes handed to the first read; the other 14 minus this many arrive late. Values from 1 to 13
  // give two real pieces, while 14 would complete the reply on the first attempt.
  std::size_t FirstPieceBytes;
};

class SectorExchangeLateRestTest : public ::testing::TestWithParam<LateRestCase> {};

TEST_P(SectorExchangeLateRestTest, RetryTakesInTheRestFirstAndReadsItsOwnReply) {
  const LateRestCase& c = GetParam();
  const std::vector<std::uint8_t> request = c.WritePart ? WritePartRequest() : EraseRequest();
  const std::vector<std::uint8_t> whole = Reply(lrDone, c.WritePart ? kPartAddress : kSectorStart);
  // The third member holds the late bytes. The channel queues them once the read is over and puts
  // them in front of the next reply unless a discard comes first. With a cut at 6, the second read
  // would then get the 8 late bytes and 6 of the new reply. Its first word would be the index 16
  // instead of the length 14, and the sector would be refused.
  TScriptedStep cut{true,
                    {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.FirstPieceBytes)},
                    {whole.begin() + static_cast<std::ptrdiff_t>(c.FirstPieceBytes), whole.end()}};
  TScriptedChannel channel({cut, Answer(whole)});
  THeaderBytes reply{};

  const auto result =
      RunSectorExchange(request, reply, channel.Write(), channel.Read(), channel.Discard());

  EXPECT_EQ(result.Outcome, SectorOutcome::Done);
  EXPECT_EQ(result.Attempts, 2);
  // One discard, made between the short read and the second write.
  EXPECT_EQ(channel.Discards, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.end()), whole);
}

// The cuts fall after the first byte, just before the index field, in the middle of it, and before
// the last byte.
INSTANTIATE_TEST_SUITE_P(Pieces, SectorExchangeLateRestTest,
                         ::testing::Values(LateRestCase{"ErasePastHeaderStart", false, 6},
                                           LateRestCase{"EraseAllButOne", false, 13},
                                           LateRestCase{"WritePartOneByte", true, 1},
                                           LateRestCase{"WritePartHalf", true, 7}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SectorExchangeDiscardTest, FirstAttemptAndAcceptedRepliesTakeNothingIn) {
  TScriptedChannel channel({Answer(Reply(lrDone, kPartAddress))});
  THeaderBytes reply{};
  RunSectorExchange(WritePartRequest(), reply, channel.Write(), channel.Read(), channel.Discard());
  EXPECT_EQ(channel.Discards, 0);

  // Three silent attempts need two retries, which separates a discard per retry from a discard per
  // attempt.
  TScriptedChannel failing({kSilence, kSilence, kSilence});
  RunSectorExchange(WritePartRequest(), reply, failing.Write(), failing.Read(), failing.Discard());
  EXPECT_EQ(failing.Discards, 2);  // before each of the two retries, not after the last
}
