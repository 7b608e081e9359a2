// SPDX-License-Identifier: Apache-2.0
// Emulated devices questioned and written through the stand-in drivers, in
// firmware mode and in bootloader mode, with the request bytes a host sends.

#include <gtest/gtest.h>

#include <numeric>

#include "tests/sim/EmulatorFixture.h"

namespace {

using namespace nxfw::testkit;
using std::chrono::milliseconds;

constexpr milliseconds kQuiet{300};

// A reply is laid out like a request, so the request builder makes it, with kDone as the code and
// address 0. The 14-byte header plus the payload gives the counts passed to exchange: 14 + 11 for
// NXSV-10.70 with its zero is 25.
std::vector<uint8_t> infoReply(uint16_t index, const std::vector<uint8_t>& payload) {
  auto r = loaderRequest(kDone, index, 0, payload);
  return r;
}

std::vector<uint8_t> withZero(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Wraps at 256. As 7 is odd, the bytes run through all 256 values before repeating: seed 0x11
// starts 0x11, 0x18, 0x1F.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return v;
}

class FirmwareMode : public EachDriverTest {};

// The count of 12 is the 11 characters and the zero. Bytes beyond a count are left for the next
// read, so a longer first answer would spoil the second comparison.
TEST_P(FirmwareMode, AnswersTheVersionCommandWithItsTextAndZero) {
  ASSERT_TRUE(plug(GetParam(), "100", {"--firmware", "NXSV-10.71;"}));
  auto link = open(GetParam(), "100");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(textBytes("FL_READ_VERSION$"), 12), withZero("NXSV-10.71;"));
  // Asked again, it answers again.
  EXPECT_EQ(link->exchange(textBytes("FL_READ_VERSION$"), 12), withZero("NXSV-10.71;"));
}

TEST_P(FirmwareMode, IgnoresBootloaderPacketsSoTheHostFallsBackToText) {
  ASSERT_TRUE(plug(GetParam(), "101", {"--firmware", "NXSV-9.01"}));
  auto link = open(GetParam(), "101");
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kReadFirmwareVersionBytes), 0u);
  EXPECT_TRUE(link->read(1, kQuiet).empty());
  // Whatever comes next is the answer to the text command alone.
  EXPECT_EQ(link->exchange(textBytes("FL_READ_VERSION$"), 100, milliseconds(3000)),
            withZero("NXSV-9.01"));
}

TEST_P(FirmwareMode, StartsItsBootloaderAtTheNextPlugIn) {
  ASSERT_TRUE(plug(GetParam(), "102"));
  auto link = open(GetParam(), "102");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(textBytes("START_BOOT_LOADER"), 7), textBytes("STARTED"));
  EXPECT_EQ(bus.deviceInfo("102")["mode"], "firmware");
  // The command just records the mode for the next start; the running mode stays until the replug,
  // which uses the record up.
  EXPECT_EQ(bus.deviceInfo("102")["next-mode"], "bootloader");
  link.reset();

  ASSERT_TRUE(bus.replug("102"));
  EXPECT_EQ(bus.deviceInfo("102")["mode"], "bootloader");
  EXPECT_EQ(bus.deviceInfo("102")["next-mode"], "");
  link = open(GetParam(), "102");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(kReadFirmwareVersionBytes, 25), infoReply(10, withZero("NXSV-10.70")));
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, FirmwareMode, ::testing::Values(Driver::Ftdi, Driver::NxUsb),
                         driverParamName);

// Each test starts with a newly plugged device in bootloader mode and an open link to it. Its
// processor has layout E in DeviceModelTest.cpp: 30 sectors in 0x80000 bytes, 4 KiB each up to
// sector 15 and 32 KiB from 16 on, with sector 10 the first one open to erase and write.
class BootloaderMode : public EachDriverTest {
 protected:
  void SetUp() override {
    EachDriverTest::SetUp();
    ASSERT_TRUE(plug(GetParam(), "200",
                     {"--mode", "bootloader", "--firmware", "NXSV-10.71;", "--loader",
                      "NXBL-1.04 TR", "--processor", "0x26013F37"}));
    link = open(GetParam(), "200");
    ASSERT_TRUE(link);
  }

  std::vector<uint8_t> sectorExchange(const std::vector<uint8_t>& request) {
    return link->exchange(request, 14);
  }

  std::unique_ptr<DeviceLink> link;
};

TEST_P(BootloaderMode, AnswersTheThreeInfoRequests) {
  EXPECT_EQ(link->exchange(kReadFirmwareVersionBytes, 26), infoReply(10, withZero("NXSV-10.71;")));
  EXPECT_EQ(link->exchange(kReadLoaderVersionBytes, 27), infoReply(10, withZero("NXBL-1.04 TR")));
  // The processor number travels low byte first, so 0x26013F37 arrives as 37 3F 01 26, and 14 + 4
  // makes the count of 18.
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18),
            infoReply(10, std::vector<uint8_t>{0x37, 0x3F, 0x01, 0x26}));
}

TEST_P(BootloaderMode, ErasesAndProgramsLikeNorFlash) {
  // Sector 16 spans 0x10000..0x18000; write part 1 of it twice.
  const uint32_t part = 0x10200;
  auto first = pattern(512, 0x11);
  auto second = pattern(512, 0x5A);
  EXPECT_EQ(sectorExchange(loaderRequest(kEraseSectorEx, 16, 0x10000)),
            loaderRequest(kDone, 16, 0x10000));
  EXPECT_EQ(sectorExchange(loaderRequest(kWritePartEx, 16, part, first)),
            loaderRequest(kDone, 16, part));
  auto flash = bus.dumpFlash("200");
  ASSERT_TRUE(flash);
  ASSERT_EQ(flash->size(), 0x80000u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), flash->begin() + part));
  EXPECT_EQ((*flash)[part - 1], 0xFF);
  EXPECT_EQ((*flash)[part + 512], 0xFF);

  // Programming again only clears bits.
  EXPECT_EQ(sectorExchange(loaderRequest(kWritePartEx, 16, part, second)),
            loaderRequest(kDone, 16, part));
  flash = bus.dumpFlash("200");
  ASSERT_TRUE(flash);
  for (size_t i = 0; i < 512; ++i) {
    // Without an erase in between, a bit stays 1 only if both writes have it: the first byte
    // becomes 0x11 & 0x5A = 0x10.
    ASSERT_EQ((*flash)[part + i], first[i] & second[i]) << i;
  }

  EXPECT_EQ(sectorExchange(loaderRequest(kEraseSectorEx, 16, 0x10000)),
            loaderRequest(kDone, 16, 0x10000));
  flash = bus.dumpFlash("200");
  ASSERT_TRUE(flash);
  EXPECT_TRUE(std::all_of(flash->begin() + 0x10000, flash->begin() + 0x18000,
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_P(BootloaderMode, TakesTheKnownEraseAndWriteRequestBytes) {
  EXPECT_EQ(sectorExchange(kEraseSector11Bytes), loaderRequest(kDone, 11, 0xB000));
  auto write = loaderRequest(kWritePartEx, 16, 0x10200, std::vector<uint8_t>(512, 0xFF));
  // The checksum sits low byte first at offsets 12 and 13. The six header words 020E, 000E, 0007,
  // 0010, 0200 and 0001 add up to 0x0434, and words of 0xFFFF leave a nonzero sum with end-around
  // carry unchanged, so the blank payload does not show in it.
  ASSERT_EQ(write[12] | (write[13] << 8), 0x0434);
  EXPECT_EQ(sectorExchange(write), loaderRequest(kDone, 16, 0x10200));
}

TEST_P(BootloaderMode, KeepsItsOwnSectorsProtected) {
  auto before = bus.dumpFlash("200");
  ASSERT_TRUE(before);
  // Sector 9 is the last one below the first open sector and sector 0 the very first, so both ends
  // of the protected range are tried.
  EXPECT_EQ(replyHeader(sectorExchange(loaderRequest(kEraseSectorEx, 9, 0x9000))).code, kProtected);
  EXPECT_EQ(replyHeader(sectorExchange(loaderRequest(kWritePartEx, 0, 0, pattern(512, 0)))).code,
            kProtected);
  EXPECT_EQ(bus.dumpFlash("200"), before);
}

struct RefusalCase {
  const char* what;
  std::vector<uint8_t> request;
  uint16_t index;
  uint32_t address;
};

// Each request breaks one rule and is otherwise well formed, so a refusal can be put down to that
// rule.
TEST_P(BootloaderMode, RefusesBadRequestsWithOtherCodesAndChangesNothing) {
  auto goodErase = loaderRequest(kEraseSectorEx, 12, 0xC000);
  auto badSum = goodErase;
  badSum[12] ^= 0x01;
  auto badHeader = goodErase;
  badHeader[2] = 12;
  {
    // The sum over the 12 bytes before the checksum field is made anew for the changed header
    // length; with the old sum this would be just another checksum failure.
    uint16_t sum =
        referenceChecksum(std::vector<uint8_t>(badHeader.begin(), badHeader.begin() + 12));
    badHeader[12] = static_cast<uint8_t>(sum);
    badHeader[13] = static_cast<uint8_t>(sum >> 8);
  }
  auto longErase = loaderRequest(kEraseSectorEx, 12, 0xC000, std::vector<uint8_t>(2, 0));
  // The limits come from the layout: the last sector is 29, so 30 is the first index past the
  // table, and sector 12 spans 0xC000..0xD000, so a part at 0xD000 begins just outside it.
  std::vector<RefusalCase> cases = {
      {"checksum", badSum, 12, 0xC000},
      {"header length", badHeader, 12, 0xC000},
      {"length of the command", longErase, 12, 0xC000},
      {"unknown code", loaderRequest(3, 12, 0xC000), 12, 0xC000},
      {"older erase on a newer processor", loaderRequest(kEraseSector, 12, 0xC000), 12, 0xC000},
      {"older write on a newer processor", loaderRequest(kWritePart, 12, 0xC000, pattern(512, 1)),
       12, 0xC000},
      {"sector beyond the table", loaderRequest(kEraseSectorEx, 30, 0x80000), 30, 0x80000},
      {"erase not at the sector start", loaderRequest(kEraseSectorEx, 12, 0xC200), 12, 0xC200},
      {"part outside its sector", loaderRequest(kWritePartEx, 12, 0xD000, pattern(512, 1)), 12,
       0xD000},
      {"part not on a 512-byte boundary", loaderRequest(kWritePartEx, 12, 0xC100, pattern(512, 1)),
       12, 0xC100},
  };
  auto before = bus.dumpFlash("200");
  ASSERT_TRUE(before);
  // The cases share one link, so bytes left over from a refused request would upset the next case.
  for (const auto& c : cases) {
    auto reply = sectorExchange(c.request);
    ASSERT_EQ(reply.size(), 14u) << c.what;
    ReplyHeader h = replyHeader(reply);
    EXPECT_EQ(h.length, 14) << c.what;
    EXPECT_EQ(h.headerLength, 14) << c.what;
    // The exact refusal code is left open, but it must not be one of these three.
    EXPECT_NE(h.code, kDone) << c.what;
    EXPECT_NE(h.code, kProtected) << c.what;
    EXPECT_NE(h.code, kLocked) << c.what;
    EXPECT_EQ(h.index, c.index) << c.what;
    EXPECT_EQ(h.address, c.address) << c.what;
  }
  EXPECT_EQ(bus.dumpFlash("200"), before);
  // After all that the bootloader still follows the conversation.
  EXPECT_EQ(sectorExchange(goodErase), loaderRequest(kDone, 12, 0xC000));
}

// Read as a packet, the text begins with the length bytes 'F' and 'L', which make 0x4C46 or 19526.
// The bootloader must answer without waiting for that many bytes, and must drop the whole text so
// that the next request is read from its start.
TEST_P(BootloaderMode, RefusesALengthNoRequestHasAndRecovers) {
  auto reply = link->exchange(textBytes("FL_READ_VERSION$"), 14);
  ASSERT_EQ(reply.size(), 14u);
  EXPECT_NE(replyHeader(reply).code, kDone);
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18).size(), 18u);
}

// Both outcomes get the same reply; the difference shows in the device's last-finish entry, which
// WriteSession looks at.
TEST_P(BootloaderMode, FinishRepliesAreDone) {
  EXPECT_EQ(link->exchange(kFinishSuccessBytes, 14), loaderRequest(kDone, 10, 0));
  EXPECT_EQ(link->exchange(kFinishFailureBytes, 14), loaderRequest(kDone, 10, 0));
}

TEST_P(BootloaderMode, StartApplicationReenumeratesInFirmwareMode) {
  // The reply has to arrive before the reset, since this handle is dead afterwards.
  EXPECT_EQ(link->exchange(kStartApplicationBytes, 14), loaderRequest(kDone, 10, 0));
  // It comes back (after a while away) running its firmware.
  ASSERT_TRUE(bus.waitFor("200", "mode", "firmware"));
  EXPECT_EQ(bus.deviceInfo("200")["state"], "plugged");
  EXPECT_NE(link->write(kReadFirmwareVersionBytes), 0u) << "the old handle died with the reset";
  link.reset();
  link = open(GetParam(), "200");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(textBytes("FL_READ_VERSION$"), 12), withZero("NXSV-10.71;"));
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, BootloaderMode,
                         ::testing::Values(Driver::Ftdi, Driver::NxUsb), driverParamName);

class WriteSession : public EmulatorTest {};

TEST_F(WriteSession, SuccessLeavesTheWrittenVersionAndFailureKeepsTheOld) {
  ASSERT_TRUE(plug(
      Driver::Ftdi, "300",
      {"--mode", "bootloader", "--firmware", "NXSV-10.70", "--written-version", "NXSV-10.80"}));
  auto link = open(Driver::Ftdi, "300");
  ASSERT_TRUE(link);
  EXPECT_EQ(bus.deviceInfo("300")["last-finish"], "");
  // Finishing without having written anything changes nothing.
  link->exchange(kFinishSuccessBytes, 14);
  // The finish is still recorded as a success, but the version changes only if something was
  // written.
  EXPECT_EQ(bus.deviceInfo("300")["firmware"], "NXSV-10.70");
  EXPECT_EQ(bus.deviceInfo("300")["last-finish"], "success");

  link->exchange(loaderRequest(kEraseSectorEx, 10, 0xA000), 14);
  link->exchange(loaderRequest(kWritePartEx, 10, 0xA000, pattern(512, 3)), 14);
  link->exchange(kFinishFailureBytes, 14);
  EXPECT_EQ(bus.deviceInfo("300")["firmware"], "NXSV-10.70");
  EXPECT_EQ(bus.deviceInfo("300")["last-finish"], "failure");

  // Written again after the failed finish, so that the success below has a write of its own.
  link->exchange(loaderRequest(kWritePartEx, 10, 0xA200, pattern(512, 3)), 14);
  link->exchange(kFinishSuccessBytes, 14);
  EXPECT_EQ(bus.deviceInfo("300")["firmware"], "NXSV-10.80");
  EXPECT_EQ(bus.deviceInfo("300")["last-finish"], "success");
  EXPECT_EQ(link->exchange(kReadFirmwareVersionBytes, 25), infoReply(10, withZero("NXSV-10.80")));
}

struct GenerationCase {
  const char* processor;
  uint16_t erase;
  bool accepted;
};

class CommandGenerations : public EmulatorTest,
                           public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(CommandGenerations, FollowTheProcessor) {
  const auto& c = GetParam();
  ASSERT_TRUE(plug(Driver::Ftdi, "400", {"--mode", "bootloader", "--processor", c.processor}));
  auto link = open(Driver::Ftdi, "400");
  ASSERT_TRUE(link);
  const uint16_t write = c.erase == kEraseSector ? kWritePart : kWritePartEx;
  // Sector 4 at 0x4000 is writable in every 4 KiB-sector layout used here.
  auto erase = replyHeader(link->exchange(loaderRequest(c.erase, 4, 0x4000), 14));
  auto part = replyHeader(link->exchange(loaderRequest(write, 4, 0x4000, pattern(512, 9)), 14));
  // Compares two truth values, so a refusal may carry any code other than kDone.
  EXPECT_EQ(erase.code == kDone, c.accepted);
  EXPECT_EQ(part.code == kDone, c.accepted);
}

// 0x0001BC40 and 0x99999999 take both generations, while the other two processors refuse the older
// one.
INSTANTIATE_TEST_SUITE_P(Processors, CommandGenerations,
                         ::testing::Values(GenerationCase{"0x0001BC40", kEraseSector, true},
                                           GenerationCase{"0x0001BC40", kEraseSectorEx, true},
                                           GenerationCase{"0x0000BC88", kEraseSector, false},
                                           GenerationCase{"0x0000BC88", kEraseSectorEx, true},
                                           GenerationCase{"0x10040204", kEraseSector, false},
                                           GenerationCase{"0x99999999", kEraseSector, true},
                                           GenerationCase{"0x99999999", kEraseSectorEx, true}),
                         [](const ::testing::TestParamInfo<GenerationCase>& info) {
                           return std::string(info.param.processor) +
                                  (info.param.erase == kEraseSector ? "_older" : "_newer");
                         });

// This processor has 256 sectors of 512 bytes from 0x4400, so sector 255 starts at 0x4400 + 255 *
// 0x200 = 0x24200 and the flash ends at 0x24400. Sector 0 is open here, unlike on the device that
// BootloaderMode uses.
TEST_F(WriteSession, TheSmallSectorLayoutStartsPastTheBootloader) {
  ASSERT_TRUE(plug(Driver::NxUsb, "500", {"--mode", "bootloader", "--processor", "0x400FE000"}));
  auto link = open(Driver::NxUsb, "500");
  ASSERT_TRUE(link);
  auto data = pattern(512, 0x42);
  EXPECT_EQ(link->exchange(loaderRequest(kEraseSectorEx, 0, 0x4400), 14),
            loaderRequest(kDone, 0, 0x4400));
  EXPECT_EQ(link->exchange(loaderRequest(kWritePartEx, 0, 0x4400, data), 14),
            loaderRequest(kDone, 0, 0x4400));
  // Sector 255 is not erased first. Writes just clear bits, so the data reads back intact only if
  // the sector was blank from the start.
  EXPECT_EQ(link->exchange(loaderRequest(kWritePartEx, 255, 0x24200, data), 14),
            loaderRequest(kDone, 255, 0x24200));
  auto flash = bus.dumpFlash("500");
  ASSERT_TRUE(flash);
  ASSERT_EQ(flash->size(), 0x24400u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash->begin() + 0x4400));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash->begin() + 0x24200));
  EXPECT_NE((*flash)[0], 0xFF) << "the bootloader's own code lies below the table";
}

}  // namespace
