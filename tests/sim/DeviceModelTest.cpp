// SPDX-License-Identifier: Apache-2.0
// The emulator's own device model, without sockets: its checksum, processor
// layouts, fault texts, profiles and input framing.

#include <gtest/gtest.h>

#include <filesystem>

#include "sim/device/BootloaderResponder.h"
#include "sim/device/DeviceProfile.h"
#include "sim/device/FaultPlan.h"
#include "sim/device/FirmwareResponder.h"
#include "sim/device/PacketAssembler.h"
#include "sim/device/PacketSum.h"
#include "sim/device/ProcessorModels.h"
#include "sim/device/TextEscape.h"
#include "tests/sim/LoaderBytes.h"

namespace {

using namespace nxdevsim::device;
using nxfw::testkit::referenceChecksum;

// Checks the emulator's device classes by calling them directly, with no driver or bus in between.
// Packet sums and built packets are held against fixed values and against the test kit's own
// checksum, and processor layouts against a table of sectors. The text formats for faults,
// profiles and escapes are tried with input to accept and input to refuse. The two stream readers,
// PacketAssembler and FirmwareResponder, keep state between calls to feed, so the order of the
// calls in their tests matters.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) {
    v.push_back(static_cast<uint8_t>(b));
  }
  return v;
}

// Bytes pair up into words, low byte first, and an odd last byte counts as a low byte: 0x6261 +
// 0x0063 = 0x62C4. A carry out of 16 bits is added back at the bottom, so 0xFFFF + 0x0001 gives
// 0x0001 and 0xFFFF + 0x00FF gives 0x00FF.
TEST(PacketSum, MatchesTheKnownValues) {
  EXPECT_EQ(packetSum(bytes({0x61, 0x62, 0x63})), 0x62C4);
  EXPECT_EQ(packetSum(bytes({0xFF, 0xFF, 0x01, 0x00})), 0x0001);
  EXPECT_EQ(packetSum(bytes({0xFF, 0xFF, 0xFF})), 0x00FF);
  EXPECT_EQ(packetSum({}), 0);
}

TEST(PacketSum, AgreesWithWordByWordCarryOnAwkwardInputs) {
  // Long runs of 0xFF and sums that land exactly on 0xFFFF are where a
  // folded sum and a word-by-word sum could part.
  std::vector<std::vector<uint8_t>> cases = {
      std::vector<uint8_t>(526, 0xFF), std::vector<uint8_t>(2, 0), bytes({0xFE, 0xFF, 0x01, 0x00}),
      bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00}), bytes({0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F})};
  std::vector<uint8_t> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  cases.push_back(ramp);
  // In the last short case 0x8000 + 0x8000 carries to 0x0001, and adding 0x7FFF gives 0x8000;
  // folding the full total 0x17FFF at the end gives 0x8000 too. The case FE FF 01 00 lands on
  // 0xFFFF, which must not be turned into 0.
  for (const auto& c : cases) {
    EXPECT_EQ(packetSum(c), referenceChecksum(c)) << "size " << c.size();
  }
}

TEST(LoaderPacket, BuildsTheKnownRequests) {
  EXPECT_EQ(buildPacket(4, 10, 0), nxfw::testkit::kReadFirmwareVersionBytes);
  EXPECT_EQ(buildPacket(13, 10, 0), nxfw::testkit::kStartApplicationBytes);
  EXPECT_EQ(buildPacket(6, 11, 0xB000), nxfw::testkit::kEraseSector11Bytes);
  std::vector<uint8_t> blank(512, 0xFF);
  auto write = buildPacket(7, 16, 0x10200, blank);
  ASSERT_EQ(write.size(), 526u);
  // The fields are low byte first: total length 0x020E (526), header length 14, code 7, index 16
  // and the four-byte address 0x00010200. The checksum follows at offset 12.
  EXPECT_EQ(std::vector<uint8_t>(write.begin(), write.begin() + 12),
            bytes({0x0E, 0x02, 0x0E, 0x00, 0x07, 0x00, 0x10, 0x00, 0x00, 0x02, 0x01, 0x00}));
  EXPECT_EQ(write[12] | (write[13] << 8), 0x0434);
}

// rows is the length of the whole sector table, while start and size belong to the single sector
// numbered row.
struct SectorCase {
  uint32_t processorId;
  const char* loader;
  char layout;
  size_t rows;
  uint16_t firstOpen;
  size_t row;
  uint32_t start;
  uint32_t size;
  uint32_t flashBytes;
  bool olderAccepted;
};

class ProcessorLayout : public ::testing::TestWithParam<SectorCase> {};

TEST_P(ProcessorLayout, HasItsSectorsWhereTheFamilyPutsThem) {
  const SectorCase& c = GetParam();
  ProcessorModel m = modelForProcessor(c.processorId, c.loader);
  EXPECT_EQ(m.layoutName(), c.layout);
  // A wrong table length must end the test here, because c.row is used as an index below.
  ASSERT_EQ(m.sectors().size(), c.rows);
  EXPECT_EQ(m.firstOpenSector(), c.firstOpen);
  EXPECT_EQ(m.sectors()[c.row].start, c.start);
  EXPECT_EQ(m.sectors()[c.row].size, c.size);
  // Counted from address 0 and not from the first sector: layout F has 256 * 512 = 0x20000 bytes
  // of sectors from 0x4400 on, which makes 0x24400.
  EXPECT_EQ(m.flashBytes(), c.flashBytes);
  EXPECT_EQ(m.accepts(CommandGeneration::Older), c.olderAccepted);
  EXPECT_TRUE(m.accepts(CommandGeneration::Newer));
  // Sectors follow each other without gaps.
  for (size_t i = 1; i < m.sectors().size(); ++i) {
    EXPECT_EQ(m.sectors()[i].start, m.sectors()[i - 1].start + m.sectors()[i - 1].size);
  }
}

// The last four rows have processor numbers without a layout of their own, so the loader text
// decides: the tag TR or PP gives G with 27 sectors, anything else H with 28. The tag is
// case-sensitive, as the row with a small tr shows.
INSTANTIATE_TEST_SUITE_P(
    Families, ProcessorLayout,
    ::testing::Values(
        SectorCase{0x0001BC40, "X-1.0", 'A', 16, 4, 15, 0xF000, 4096, 0x10000, true},
        SectorCase{0x0000BC88, "X-1.0", 'B', 25, 4, 24, 0x18000, 32768, 0x20000, false},
        SectorCase{0x10040204, "X-1.0", 'C', 64, 4, 63, 0x3F000, 4096, 0x40000, false},
        SectorCase{0x26013733, "X-1.0", 'D', 22, 10, 16, 0x10000, 32768, 0x40000, false},
        SectorCase{0x26013F37, "X-1.0", 'E', 30, 10, 16, 0x10000, 32768, 0x80000, false},
        SectorCase{0x481D3F47, "X-1.0", 'E', 30, 10, 29, 0x78000, 32768, 0x80000, false},
        SectorCase{0x400FE000, "X-1.0", 'F', 256, 0, 0, 0x4400, 512, 0x24400, false},
        SectorCase{0x400FE000, "X-1.0", 'F', 256, 0, 255, 0x24200, 512, 0x24400, false},
        SectorCase{0x12345678, "NXBL-1.05 TR", 'G', 27, 4, 22, 0x78000, 4096, 0x7D000, true},
        SectorCase{0x00000000, "NXBL-2.00PP", 'G', 27, 4, 26, 0x7C000, 4096, 0x7D000, true},
        SectorCase{0x12345678, "NXBL-1.05 tr", 'H', 28, 4, 27, 0x7D000, 4096, 0x7E000, true},
        SectorCase{0x12345678, "NXBL-1.05", 'H', 28, 4, 8, 0x8000, 32768, 0x7E000, true}),
    [](const ::testing::TestParamInfo<SectorCase>& info) {
      return std::string(1, info.param.layout) + "_row" + std::to_string(info.param.row) + "_" +
             std::to_string(info.index);
    });

// Spaces before the tag and line ends after it are dropped, and a text without a version number
// gives an empty tag.
TEST(VersionTag, IsWhatFollowsTheNumber) {
  EXPECT_EQ(versionTag("NXBL-1.05 TR"), "TR");
  EXPECT_EQ(versionTag("NXBL-1.05PP\r\n"), "PP");
  EXPECT_EQ(versionTag("NXBL-1.05"), "");
  EXPECT_EQ(versionTag("no dash"), "");
}

struct FaultTextCase {
  std::vector<std::string> faultTexts;
  bool valid;
};

class FaultTexts : public ::testing::TestWithParam<FaultTextCase> {};

TEST_P(FaultTexts, AreAcceptedOrRefusedWithAMessage) {
  std::string error;
  auto plan = parseFaultPlan(GetParam().faultTexts, error);
  EXPECT_EQ(plan.has_value(), GetParam().valid) << error;
  // The message must be empty exactly when the plan is accepted, so callers may go by either.
  EXPECT_EQ(error.empty(), GetParam().valid) << error;
}

// "protect=" (or "drop@") followed by `count` single numbers.
std::string listOf(const std::string& head, int count) {
  // Counts in odd numbers, so that no two are neighbours that could pass as one range: a count of
  // 3 gives 1,3,5.
  std::string text = head;
  for (int i = 0; i < count; ++i) {
    text += (i == 0 ? "" : ",") + std::to_string(i * 2 + 1);
  }
  return text;
}

// The last rows sit on the limits: 64 list entries pass and 65 do not, and a custom boot reply
// passes with 1007 characters and fails with 1008. Reply numbers start at 1, so drop@0 is refused,
// as are a backward range, a selector on locked and the same fault given twice.
INSTANTIATE_TEST_SUITE_P(
    Plans, FaultTexts,
    ::testing::Values(
        FaultTextCase{{"latency=20", "split=4:2@2-3", "drop@5+", "short=13@1,4"}, true},
        FaultTextCase{{"wrong-index@2", "wrong-address", "protect=10,12-14", "locked"}, true},
        FaultTextCase{{"unplug-after=3", "open-refused", "empty-description=4"}, true},
        FaultTextCase{{"open-refused=2", "short-version=3", "boot-reply=other:HELLO @ 2"}, true},
        FaultTextCase{{"boot-reply=error"}, true}, FaultTextCase{{"boot-reply=silent"}, true},
        FaultTextCase{{"latency"}, false}, FaultTextCase{{"latency=x"}, false},
        FaultTextCase{{"latency=700000"}, false}, FaultTextCase{{"split=4"}, false},
        FaultTextCase{{"split=0:5"}, false}, FaultTextCase{{"short=0"}, false},
        FaultTextCase{{"drop@0"}, false}, FaultTextCase{{"drop@3-2"}, false},
        FaultTextCase{{"drop@"}, false}, FaultTextCase{{"drop=1"}, false},
        FaultTextCase{{"locked@2"}, false}, FaultTextCase{{"protect=5-"}, false},
        FaultTextCase{{"unplug-after=0"}, false}, FaultTextCase{{"boot-reply=maybe"}, false},
        FaultTextCase{{"boot-reply=other:"}, false}, FaultTextCase{{"drop", "drop@2"}, false},
        FaultTextCase{{"explode"}, false},
        FaultTextCase{{"protect=0-65535", "drop@1-18446744073709551614"}, true},
        FaultTextCase{{listOf("protect=", 64), listOf("drop@", 64)}, true},
        FaultTextCase{{listOf("protect=", 65)}, false}, FaultTextCase{{listOf("drop@", 65)}, false},
        FaultTextCase{{"boot-reply=other:" + std::string(1007, 'x')}, true},
        FaultTextCase{{"boot-reply=other:" + std::string(1008, 'x')}, false}),
    [](const ::testing::TestParamInfo<FaultTextCase>& info) {
      return std::string(info.param.valid ? "valid_" : "invalid_") + std::to_string(info.index);
    });

// Replies are picked by single number, range or open end, and the faults are matched
// independently: reply 2 is both dropped and delayed by 7 ms, reply 3 just delayed, and 5+ still
// holds for reply 1000000.
TEST(FaultPlan, SelectsRepliesByNumber) {
  std::string error;
  auto plan = parseFaultPlan({"drop@2,5+", "short=3@1", "latency=7@2-3"}, error);
  ASSERT_TRUE(plan) << error;
  EXPECT_FALSE(plan->shapeReply(1).drop);
  EXPECT_EQ(plan->shapeReply(1).keepBytes, 3u);
  EXPECT_TRUE(plan->shapeReply(2).drop);
  EXPECT_EQ(plan->shapeReply(2).latencyMs, 7u);
  EXPECT_FALSE(plan->shapeReply(3).drop);
  EXPECT_EQ(plan->shapeReply(3).latencyMs, 7u);
  EXPECT_FALSE(plan->shapeReply(4).drop);
  EXPECT_EQ(plan->shapeReply(4).latencyMs, 0u);
  EXPECT_TRUE(plan->shapeReply(5).drop);
  EXPECT_TRUE(plan->shapeReply(1000000).drop);
}

TEST(DeviceProfile, SurvivesItsOwnTextForm) {
  DeviceProfile p;
  p.kind = BusKind::NxUsb;
  // Tab, backslash, newline and a control byte would break a form with one key=value per line if
  // they were not escaped.
  p.serial = "A\tB\\C\nD\x01";
  p.deviceCode = 0xBEEF;
  p.mode = RunMode::Bootloader;
  p.nextMode = RunMode::Firmware;
  p.processorId = 0x400FE000;
  p.firmwareVersion = "NXSV-10.71;";
  p.loaderVersion = "NXBL-1.04 TR";
  p.writtenVersion = "NXSV-10.80";
  p.plugged = false;
  p.faults = {"latency=3", "boot-reply=other:two words"};
  std::string error;
  auto back = parseProfile(serializeProfile(p), error);
  ASSERT_TRUE(back) << error;
  // Comparing the two texts also covers the fields that are not compared one by one below.
  EXPECT_EQ(serializeProfile(*back), serializeProfile(p));
  EXPECT_EQ(back->serial, p.serial);
  EXPECT_EQ(back->nextMode, RunMode::Firmware);
  EXPECT_EQ(back->faults, p.faults);
}

TEST(DeviceProfile, RefusesDamagedText) {
  std::string error;
  EXPECT_FALSE(parseProfile("kind=serial\nserial=1\n", error));
  EXPECT_FALSE(parseProfile("serial=1\nmode=sleeping\n", error));
  EXPECT_FALSE(parseProfile("serial=1\nprocessor=0xZZ\n", error));
  // A line without an equals sign is an error and is not skipped; the fault line after it shows
  // that fault texts are checked while the profile is read.
  EXPECT_FALSE(parseProfile("serial=1\nbogus\n", error));
  EXPECT_FALSE(parseProfile("serial=1\nfault=explode\n", error));
  EXPECT_FALSE(parseProfile("serial=\n", error));
  EXPECT_FALSE(parseProfile("serial=0123456789012345\n", error));  // 16 bytes, FTDI holds 15
  EXPECT_FALSE(parseProfile("serial=bad\\q\n", error));
}

TEST(TextEscape, KeepsEveryByte) {
  std::string all;
  // The counter is an int because a byte could not reach 256, and the loop takes in the zero byte
  // too.
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  std::string escaped = escapeText(all);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(escaped.find('\t'), std::string::npos);
  EXPECT_EQ(unescapeText(escaped), all);
  EXPECT_FALSE(unescapeText("\\x4"));
  EXPECT_FALSE(unescapeText("\\xZZ"));
  EXPECT_FALSE(unescapeText("trailing\\"));
}

TEST(PacketAssembler, CutsTheStreamByLength) {
  PacketAssembler a;
  auto now = PacketAssembler::Clock::now();
  auto req = nxfw::testkit::kReadLoaderVersionBytes;
  std::vector<uint8_t> two = req;
  two.insert(two.end(), req.begin(), req.end());
  // Five bytes are less than one 14-byte request, so nothing comes out yet. The other 23 complete
  // the first request and hold the second, and both come back from one call.
  EXPECT_TRUE(a.feed(std::span(two).first(5), now).empty());
  auto pieces = a.feed(std::span(two).subspan(5), now);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].bytes, req);
  EXPECT_EQ(pieces[1].bytes, req);
  EXPECT_FALSE(pieces[1].impossibleLength);
}

TEST(PacketAssembler, RefusesImpossibleLengthsAndForgetsStaleHalves) {
  PacketAssembler a;
  auto now = PacketAssembler::Clock::now();
  auto text = nxfw::testkit::textBytes("FL_READ_VERSION$");
  auto pieces = a.feed(text, now);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].impossibleLength);

  auto req = nxfw::testkit::kReadLoaderVersionBytes;
  // Half a request is kept without a result, which also shows that the refused text left nothing
  // behind.
  EXPECT_TRUE(a.feed(std::span(req).first(7), now).empty());
  // A host that gave up half-way: the next request starts afresh.
  pieces = a.feed(req, now + PacketAssembler::kStaleAfter + std::chrono::milliseconds(1));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].bytes, req);
}

TEST(FirmwareResponder, FindsCommandsInAnyNoise) {
  FirmwareResponder f;
  auto noise = nxfw::testkit::kReadFirmwareVersionBytes;
  EXPECT_TRUE(f.feed(noise).empty());
  auto first = nxfw::testkit::textBytes("FL_READ_");
  auto rest = nxfw::testkit::textBytes("VERSION$START_BOOT_LOADER");
  // The command is split between two calls, so the match has to carry over from one feed to the
  // next.
  EXPECT_TRUE(f.feed(first).empty());
  auto found = f.feed(rest);
  // One call can finish several commands, and they come back in the order they were sent.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], TextCommand::ReadVersion);
  EXPECT_EQ(found[1], TextCommand::StartBootLoader);
  // Commands are matched with their exact case.
  EXPECT_TRUE(f.feed(nxfw::testkit::textBytes("fl_read_version$")).empty());
}

}  // namespace
