// SPDX-License-Identifier: Apache-2.0
#include "protocol/TextCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/ScriptedChannel.h"

namespace {

using namespace std::string_literals;

// Checks the text commands and the handling of their replies, from single buffers up to the
// retrying version probe. The parameterized suites pass a buffer with a separate count of bytes
// read, so that text beyond the count must have no effect. The probe tests swap the write, read
// and discard calls for a scripted channel, which plays one step per attempt and records what was
// asked of it.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(TextCommandTest, CommandsAreBareAscii) {
  EXPECT_EQ(std::string(kReadVersionCommand.begin(), kReadVersionCommand.end()),
            "FL_READ_VERSION$");
  EXPECT_EQ(kReadVersionCommand.size(), 16u);
  EXPECT_EQ(std::string(kStartBootLoaderCommand.begin(), kStartBootLoaderCommand.end()),
            "START_BOOT_LOADER");
  EXPECT_EQ(kStartBootLoaderCommand.size(), 17u);
}

// ---- "FL_READ_VERSION$" replies

struct VersionCase {
  const char* Name;
  std::string Buffer;
  std::size_t BytesRead;
  bool Accepted;
  // Checked on refusal too: "NXSV-abc" is refused with the version at 0, yet its family has been
  // stored.
  std::string Family;
  // Major times 100 plus minor: 10.71 gives 1071, 1.2 gives 102 and 10.7 gives 1007.
  std::uint16_t Version;
};

class VersionReplyTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionReplyTest, ParsedIntoAFreshRecord) {
  const VersionCase& c = GetParam();
  TFirmwareVersion version;
  EXPECT_EQ(AcceptFirmwareVersionReply(Bytes(c.Buffer), c.BytesRead, version), c.Accepted);
  EXPECT_EQ(version.Family, c.Family);
  EXPECT_EQ(version.Version, c.Version);
}

// The s suffix keeps an embedded zero in the string, where a plain literal would end. In "Unknown"
// that zero is the eighth byte, without which the reply would be too short. "NXSV-10.7155" cut at
// 9 bytes reads as 10.7.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionReplyTest,
    ::testing::Values(VersionCase{"Valid", "NXSV-10.71;", 11, true, "NXSV", 1071},
                      // Too short even though the text itself would parse: left untouched.
                      VersionCase{"SevenBytesFail", "ZOL-1.2", 7, false, "", 0},
                      VersionCase{"SevenBytesReadOfLonger", "NXSV-10.71;", 7, false, "", 0},
                      VersionCase{"EightBytesSuffice", "NXSV-1.2", 8, true, "NXSV", 102},
                      VersionCase{"UnknownIsAVersion", "Unknown\0"s, 8, true, "unk", 1},
                      VersionCase{"TextEndsAtZero", "NXSV-10.71\0-99"s, 14, true, "NXSV", 1071},
                      VersionCase{"NothingPastBytesRead", "NXSV-10.7155", 9, true, "NXSV", 1007},
                      VersionCase{"GarbageFails", "garbage!", 8, false, "", 0},
                      VersionCase{"FamilyWithoutNumberFails", "NXSV-abc", 8, false, "NXSV", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Success is judged by the record, not by what Parse returned.
TEST(VersionReplyTest, SuccessFollowsVersionNotParseResult) {
  TFirmwareVersion version;
  ASSERT_TRUE(version.Parse("NXSV-10.71"));
  // Eight bytes pass the length check and replace the family, but "bad" yields no number, so 1071
  // from the earlier parse stays and counts as success. To judge one reply alone, pass a fresh
  // record.
  EXPECT_TRUE(AcceptFirmwareVersionReply(Bytes("ZOLT-bad"), 8, version));
  EXPECT_EQ(version.Family, "ZOLT");
  EXPECT_EQ(version.Version, 1071);
}

TEST(VersionProbeTest, FourthAttemptIdentifies) {
  // The first three replies have 7, 2 and 0 bytes, below the minimum of 8, so each leads to
  // another attempt. The fifth step must stay unused.
  TScriptedChannel channel({{true, Bytes("NXSV-1.")},
                            {true, Bytes("NX")},
                            {true, {}},
                            {true, Bytes("NXSV-10.71;\r\n")},
                            {true, Bytes("never asked")}});
  TFirmwareVersion version;
  // The result is the number of the successful attempt, counted from 1; 0 means none succeeded.
  EXPECT_EQ(RunFirmwareVersionProbe(channel.Write(), channel.Read(), channel.Discard(), version),
            4);
  EXPECT_EQ(version.Version, 1071);
  ASSERT_EQ(channel.Writes.size(), 4u);
  EXPECT_THAT(channel.Writes, ::testing::Each(Bytes("FL_READ_VERSION$")));
  EXPECT_THAT(channel.Reads, ::testing::Each(TReadCall{100, 2000}));
}

TEST(VersionProbeTest, FailedWriteStillReadsAndFourAttemptsAtMost) {
  // The fifth step is there so that an attempt too many would show in the counts.
  TScriptedChannel channel(
      {{false, {}}, {false, {}}, {false, {}}, {false, {}}, {true, Bytes("X-1.1111")}});
  TFirmwareVersion version;
  EXPECT_EQ(RunFirmwareVersionProbe(channel.Write(), channel.Read(), channel.Discard(), version),
            0);
  EXPECT_EQ(channel.Writes.size(), 4u);
  EXPECT_EQ(channel.Reads.size(), 4u);
  EXPECT_EQ(version.Version, 0);
}

TEST(VersionProbeTest, ReplyFillingTheWholeReadIsNotOverrun) {
  // The reply fills all 100 bytes of the read, leaving no room for a terminating zero. Ten bytes
  // of version and one space leave 89 for the suffix.
  std::string full(100, 'A');
  full.replace(0, 10, "NXSV-10.71");
  full[10] = ' ';
  TScriptedChannel channel({{true, Bytes(full + "tail past the read")}});
  TFirmwareVersion version;
  EXPECT_EQ(RunFirmwareVersionProbe(channel.Write(), channel.Read(), channel.Discard(), version),
            1);
  EXPECT_EQ(version.Suffix, std::string(89, 'A'));
}

// ---- "START_BOOT_LOADER" replies

struct StartCase {
  const char* Name;
  std::string Buffer;
  std::size_t BytesRead;
  StartReply Kind;
  std::string Text;
};

class StartReplyTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartReplyTest, Classified) {
  const StartCase& c = GetParam();
  const TStartReplyResult r = ClassifyStartReply(Bytes(c.Buffer), c.BytesRead);
  EXPECT_EQ(r.Kind, c.Kind);
  EXPECT_EQ(r.Text, c.Text);
}

// The kind follows from how the text begins, within the bytes read: more may come after "STARTED"
// or "START ERROR", but a shortened word or another case is Unknown. Text holds what was read, up
// to the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartReplyTest,
    ::testing::Values(
        StartCase{"Empty", "", 0, StartReply::NoReply, ""},
        StartCase{"NothingReadOfStaleBuffer", "STARTED", 0, StartReply::NoReply, ""},
        StartCase{"Started", "STARTED", 7, StartReply::Started, "STARTED"},
        StartCase{"StartedWithMoreText", "STARTED OK\r\n", 12, StartReply::Started,
                  "STARTED OK\r\n"},
        StartCase{"StartOnlyIsUnknown", "START", 5, StartReply::Unknown, "START"},
        // The rest of the word lies in the buffer but was not read.
        StartCase{"WordPastBytesReadIsUnknown", "STARTED", 5, StartReply::Unknown, "START"},
        StartCase{"StartError", "START ERROR", 11, StartReply::Refused, "START ERROR"},
        StartCase{"StartErrorWithReason", "START ERROR: locked", 19, StartReply::Refused,
                  "START ERROR: locked"},
        StartCase{"StartErroIsUnknown", "START ERRO", 10, StartReply::Unknown, "START ERRO"},
        StartCase{"LowerCaseIsUnknown", "started", 7, StartReply::Unknown, "started"},
        StartCase{"TextStopsAtZero", "BUSY\0xyz"s, 8, StartReply::Unknown, "BUSY"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

TEST(VersionProbeTest, RetryTakesInTheLateRestOfAShortReplyFirst) {
  using namespace std::string_literals;
  // The third field of a step is text that arrives after its read has ended. Left in place, ".71"
  // and its zero would stand ahead of the second reply and end the text there.
  TScriptedChannel channel(
      {{true, Bytes("NXSV-1"), Bytes(".71\0"s)}, {true, Bytes("NXSV-10.71\0"s)}});
  TFirmwareVersion version;
  EXPECT_EQ(RunFirmwareVersionProbe(channel.Write(), channel.Read(), channel.Discard(), version),
            2);
  EXPECT_EQ(channel.Discards, 1);
  EXPECT_EQ(version.Version, 1071);
  EXPECT_EQ(version.Family, "NXSV");
}
