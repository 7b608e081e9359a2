// SPDX-License-Identifier: Apache-2.0
// Every fault an emulated device can be told to show, seen through the
// stand-in drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/sim/EmulatorFixture.h"

namespace {

using namespace nxfw::testkit;
using std::chrono::milliseconds;

// Tells emulated devices to misbehave, by plug options or later by bus.setFaults(), and checks
// what an application then gets: which bytes arrive, how late, and how flash and device state end
// up. Replies queue up in request order, so a test can write several requests and see a lost or
// cut reply in the bytes that follow. Most bootloader tests start from Faults::bootloader(), while
// BootReplies runs one scenario over a table of answers to the start command. Direct driver calls
// are used where the timing or size of a single read matters.
constexpr milliseconds kQuiet{300};

// Replies share the frame of requests, so loaderRequest() can build the expected one: 14 bytes of
// frame plus these 4 make 18.
const std::vector<uint8_t> kProcessorReply =
    loaderRequest(kDone, 10, 0, std::vector<uint8_t>{0x37, 0x3F, 0x01, 0x26});

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Makes 512 bytes, one write part, that depend on seed and position. part(1) starts 1, 12, 27, and
// at i = 20 the value 260 ^ 1 = 261 is cut to 5. Two seeds differ at every position, so parts
// can't be mistaken for one another in flash.
std::vector<uint8_t> part(uint8_t seed) {
  std::vector<uint8_t> v(512);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<uint8_t>(seed ^ (i * 13));
  }
  return v;
}

class Faults : public EmulatorTest {
 protected:
  // An FTDI device in bootloader mode, processor with layout E.
  std::unique_ptr<DeviceLink> bootloader(const std::vector<std::string>& faults,
                                         const std::string& serial = "700") {
    std::vector<std::string> options = {"--mode", "bootloader"};
    for (const auto& f : faults) {
      // A fault needs its own option in front of it, so two faults become four arguments.
      options.push_back("--fault");
      options.push_back(f);
    }
    // Null means that either plugging or opening failed; callers assert the link before using it.
    if (!plug(Driver::Ftdi, serial, options)) {
      return nullptr;
    }
    return open(Driver::Ftdi, serial);
  }

  // Looks at the queue without taking anything from it, so it can be polled freely before a read.
  // A failed status call isn't reported.
  uint32_t rxWaiting(DeviceLink& link) {
    uint32_t rx = 0, tx = 0, ev = 0;
    ftdi.FT_GetStatus(link.handle(), &rx, &tx, &ev);
    return rx;
  }
};

TEST_F(Faults, LatencyHoldsTheReplyBack) {
  auto link = bootloader({"latency=1500"});
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  EXPECT_EQ(rxWaiting(*link), 0u) << "nothing yet right after the request";
  EXPECT_EQ(link->read(18, std::chrono::seconds(10)), kProcessorReply);
}

TEST_F(Faults, LatencyCountsFromTheRequestOnTheNxUsbDriverToo) {
  ASSERT_TRUE(plug(Driver::NxUsb, "701", {"--mode", "bootloader", "--fault", "latency=1500"}));
  auto link = open(Driver::NxUsb, "701");
  ASSERT_TRUE(link);
  // A 50 ms read ends long before the 1500 ms latency is over.
  ASSERT_EQ(nxusb.SV_SetTimeouts(link->handle(), 50, 200), 0u);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  std::vector<uint8_t> buf(64);
  uint32_t n = 0;
  nxusb.SV_ReadNotTimeOut(link->handle(), buf.data(), 64, &n);
  EXPECT_EQ(n, 0u) << "a read shorter than the latency finds nothing";
  ASSERT_EQ(nxusb.SV_SetTimeouts(link->handle(), 10000, 200), 0u);
  // The earlier empty read must not have used up the reply, which still arrives whole.
  EXPECT_EQ(link->read(18, std::chrono::seconds(10)), kProcessorReply);
}

TEST_F(Faults, SplitRepliesArriveInPiecesWithGaps) {
  auto link = bootloader({"split=4:150"});
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  // Collects the different queue lengths seen while the reply grows. With pieces of 4 these can be
  // 4, 8, 12, 16 and 18.
  std::set<uint32_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    uint32_t rx = rxWaiting(*link);
    if (rx > 0) {
      seen.insert(rx);
    }
    if (rx >= 18) {
      break;
    }
    // Polling at about 1 ms is fine enough to catch the stages between gaps of 150 ms.
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Pieces of 4 bytes: the queue only ever holds whole pieces.
  for (uint32_t rx : seen) {
    // 18 is allowed because the last piece holds only the 2 bytes left after four pieces of 4.
    EXPECT_TRUE(rx % 4 == 0 || rx == 18) << rx;
  }
  // The set is sorted, so its first element is the shortest length seen.
  EXPECT_LT(*seen.begin(), 18u) << "a part of the reply was seen before the rest";
  EXPECT_EQ(link->read(18, std::chrono::seconds(1)), kProcessorReply);
}

TEST_F(Faults, SplitRepliesMakeTheNxUsbReadReturnEarly) {
  ASSERT_TRUE(plug(Driver::NxUsb, "702", {"--mode", "bootloader", "--fault", "split=5:150"}));
  auto link = open(Driver::NxUsb, "702");
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  std::vector<uint8_t> buf(1024);
  uint32_t n = 0;
  // The read returns with what has arrived and does not wait for the 1024 bytes asked for, so a
  // caller has to collect a reply over several reads.
  nxusb.SV_ReadNotTimeOut(link->handle(), buf.data(), 1024, &n);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 18u);
  // Only whole pieces may be returned, so n is 5, 10 or 15.
  EXPECT_EQ(n % 5, 0u);
  auto rest = link->read(18 - n, std::chrono::seconds(10));
  // Cuts off the unused part of the buffer before the two halves are joined.
  buf.resize(n);
  EXPECT_EQ(concat(buf, rest), kProcessorReply);
}

TEST_F(Faults, DropLeavesOutTheChosenReply) {
  auto link = bootloader({"drop@1"});
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kReadLoaderVersionBytes), 0u);
  // The first bytes to come belong to the second request.
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18), kProcessorReply);
  // Waits 300 ms for a single byte, to show that the dropped reply was not merely late.
  EXPECT_TRUE(link->read(1, kQuiet).empty());

  // Setting faults again counts replies from 1 again.
  ASSERT_TRUE(bus.setFaults("700", {"drop@1"}));
  // This would be reply 3 if the count went on, and drop@1 would not touch it. That it is lost
  // shows the restart.
  ASSERT_EQ(link->write(kReadLoaderVersionBytes), 0u);
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18), kProcessorReply);
}

TEST_F(Faults, DropFromNOnSilencesTheDevice) {
  auto link = bootloader({"drop@2+"});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18), kProcessorReply);
  // Replies 2, 3 and 4 belong to different kinds of request, and all are dropped.
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  ASSERT_EQ(link->write(kReadLoaderVersionBytes), 0u);
  ASSERT_EQ(link->write(kEraseSector11Bytes), 0u);
  EXPECT_TRUE(link->read(1, kQuiet).empty());
  // An empty list removes the faults, and the device answers again without being reopened.
  ASSERT_TRUE(bus.setFaults("700", {}));
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18), kProcessorReply);
}

TEST_F(Faults, ShortRepliesLoseTheirTail) {
  auto link = bootloader({"short=13@1"});
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(kEraseSector11Bytes), 0u);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), 0u);
  auto full = loaderRequest(kDone, 11, 0xB000);
  // The erase reply loses the last of its 14 bytes and the next reply follows at once, giving 13 +
  // 18 = 31 bytes. Nothing in the stream marks the gap.
  auto expected = concat(std::vector<uint8_t>(full.begin(), full.begin() + 13), kProcessorReply);
  EXPECT_EQ(link->read(expected.size(), std::chrono::seconds(10)), expected);
  EXPECT_TRUE(link->read(1, kQuiet).empty());
}

TEST_F(Faults, WrongEchoesNameAnotherPlaceInWellFormedReplies) {
  auto link = bootloader({"wrong-index@1", "wrong-address@2"});
  ASSERT_TRUE(link);
  // Reply 1 names sector 13 for a request about sector 12; the address is left right.
  EXPECT_EQ(link->exchange(loaderRequest(kEraseSectorEx, 12, 0xC000), 14),
            loaderRequest(kDone, 13, 0xC000));
  // Reply 2 names the right sector but an address one part too far: 0xC000 + 0x200 = 0xC200.
  EXPECT_EQ(link->exchange(loaderRequest(kWritePartEx, 12, 0xC000, part(1)), 14),
            loaderRequest(kDone, 12, 0xC200));
  // Reply 3 has no fault. It has the same bytes as the wrong reply before it, but now they match
  // the request, so only a comparison with the request tells the two apart.
  EXPECT_EQ(link->exchange(loaderRequest(kWritePartEx, 12, 0xC200, part(2)), 14),
            loaderRequest(kDone, 12, 0xC200));
}

TEST_F(Faults, ProtectedSectorsAnswerProtectedAndStayAsTheyAre) {
  auto link = bootloader({"protect=12,14-15"});
  ASSERT_TRUE(link);
  EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kWritePartEx, 12, 0xC000, part(1)), 14)).code,
            kProtected);
  // Sector 15 is the upper end of 14-15, so ranges include their last sector.
  EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kEraseSectorEx, 15, 0xF000), 14)).code,
            kProtected);
  EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kWritePartEx, 13, 0xD000, part(1)), 14)).code,
            kDone);
  auto flash = bus.dumpFlash("700");
  ASSERT_TRUE(flash);
  // Sector 12 spans 0xC000 up to 0xD000 and must still be blank, as the refused write may not
  // leave any bytes.
  EXPECT_TRUE(std::all_of(flash->begin() + 0xC000, flash->begin() + 0xD000,
                          [](uint8_t b) { return b == 0xFF; }));
  auto data = part(1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash->begin() + 0xD000));
}

TEST_F(Faults, WideProtectedRangesCoverEverySectorInThem) {
  auto link = bootloader({"protect=13-65535,12"});
  ASSERT_TRUE(link);
  // Covers the single sector listed after the range, the first sector of the range and one far
  // inside it. Addresses are spelled out because sectors differ in size: 29 * 0x1000 would not
  // give 0x78000.
  const struct {
    uint16_t sector;
    uint32_t address;
  } protectedSectors[] = {{12, 0xC000}, {13, 0xD000}, {29, 0x78000}};
  for (const auto& p : protectedSectors) {
    EXPECT_EQ(
        replyHeader(link->exchange(loaderRequest(kEraseSectorEx, p.sector, p.address), 14)).code,
        kProtected)
        << p.sector;
  }
  // Sector 11 lies just below the list and can still be erased.
  EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kEraseSectorEx, 11, 0xB000), 14)).code, kDone);
}

// A protect list is kept as its ranges, so its size is bounded by its text,
// and a list too long for that is refused, by plug and by fault alike.
TEST_F(Faults, ProtectListsWithTooManyRangesAreRefused) {
  // Device 700 has to exist so that the fault command below is refused for its list and not for a
  // missing device.
  ASSERT_TRUE(bootloader({}));
  // Ends up with 65 ranges. They are all the same, so the limit counts entries and not the sectors
  // they cover.
  std::string manyRanges = "protect=0-65535";
  for (int i = 0; i < 64; ++i) {
    manyRanges += ",0-65535";
  }
  // Grows past 16 KiB of text, to show that a very long list gets the same plain refusal.
  std::string huge = "protect=0-65535";
  while (huge.size() < 16 * 1024) {
    huge += ",0-65535";
  }
  for (const std::string& list : {manyRanges, huge}) {
    auto plugged = bus.run({"plug", "--serial", "704", "--mode", "bootloader", "--fault", list});
    EXPECT_EQ(plugged.exitCode, 2);
    EXPECT_NE(plugged.err.find("protect"), std::string::npos) << plugged.err;
    EXPECT_NE(plugged.err.find("at most"), std::string::npos) << plugged.err;
    auto set = bus.run({"fault", "700", list});
    EXPECT_EQ(set.exitCode, 2);
    EXPECT_NE(set.err.find("at most"), std::string::npos) << set.err;
  }
  // A refused list must leave the device's earlier faults, here none, as they were.
  EXPECT_EQ(bus.deviceInfo("700")["faults"], "");
  EXPECT_TRUE(bus.deviceInfo("704").empty()) << "never plugged";
}

TEST_F(Faults, ALockedDeviceRefusesToEraseOrWriteButStillAnswers) {
  ASSERT_TRUE(plug(Driver::Ftdi, "703", {"--mode", "bootloader", "--locked"}));
  auto link = open(Driver::Ftdi, "703");
  ASSERT_TRUE(link);
  auto before = bus.dumpFlash("703");
  // The refusal repeats the requested sector and address and differs from a normal reply only in
  // its code.
  EXPECT_EQ(link->exchange(loaderRequest(kEraseSectorEx, 12, 0xC000), 14),
            loaderRequest(kLocked, 12, 0xC000));
  EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kWritePartEx, 12, 0xC000, part(1)), 14)).code,
            kLocked);
  EXPECT_EQ(link->exchange(kReadProcessorIdBytes, 18), kProcessorReply);
  EXPECT_EQ(bus.dumpFlash("703"), before);
  // The lock has an option of its own when plugging but is reported among the faults.
  EXPECT_EQ(bus.deviceInfo("703")["faults"], "locked");
}

TEST_F(Faults, UnplugAfterNWritePartsTakesTheDeviceAway) {
  auto link = bootloader({"unplug-after=2"});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(loaderRequest(kWritePartEx, 12, 0xC000, part(1)), 14),
            loaderRequest(kDone, 12, 0xC000));
  // Only written, with no reply awaited, because the device leaves on this second part.
  ASSERT_EQ(link->write(loaderRequest(kWritePartEx, 12, 0xC200, part(2))), 0u);
  // The device goes away some time after the write returns, so the state has to be waited for
  // before the next checks.
  ASSERT_TRUE(bus.waitFor("700", "state", "unplugged"));
  EXPECT_NE(link->write(kReadProcessorIdBytes), 0u);
  auto flash = bus.dumpFlash("700");
  ASSERT_TRUE(flash);
  auto one = part(1), two = part(2);
  // Both parts are in flash, including the one that set off the unplug. The dump works although
  // the device is unplugged.
  EXPECT_TRUE(std::equal(one.begin(), one.end(), flash->begin() + 0xC000));
  EXPECT_TRUE(std::equal(two.begin(), two.end(), flash->begin() + 0xC200));

  // Plugged back, it goes on: the fault fired once.
  link.reset();
  ASSERT_TRUE(bus.replug("700"));
  link = open(Driver::Ftdi, "700");
  ASSERT_TRUE(link);
  // Writes six more parts, 0xC400 to 0xCE00. That is more than the two that set off the fault
  // before, so a fault that started counting again would show.
  for (uint32_t at = 0xC400; at < 0xD000; at += 0x200) {
    EXPECT_EQ(replyHeader(link->exchange(loaderRequest(kWritePartEx, 12, at, part(3)), 14)).code,
              kDone);
  }
  EXPECT_EQ(bus.deviceInfo("700")["state"], "plugged");
}

TEST_F(Faults, OpenRefusedForKAttemptsOrForGood) {
  // With a number, that many opens are refused and the next one works. Without one, as for 705,
  // opens are refused until the faults are cleared.
  ASSERT_TRUE(plug(Driver::Ftdi, "704", {"--fault", "open-refused=2"}));
  ASSERT_TRUE(plug(Driver::NxUsb, "705", {"--fault", "open-refused"}));
  uint32_t status = 0;
  EXPECT_FALSE(open(Driver::Ftdi, "704", 0, &status));
  EXPECT_NE(status, 0u);
  EXPECT_FALSE(open(Driver::Ftdi, "704", 0, &status));
  EXPECT_TRUE(open(Driver::Ftdi, "704", 0, &status));
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(open(Driver::NxUsb, "705", 1, &status));
    EXPECT_NE(status, 0u);
  }
  ASSERT_TRUE(bus.setFaults("705", {}));
  EXPECT_TRUE(open(Driver::NxUsb, "705", 1, &status));
}

TEST_F(Faults, EmptyDescriptionForKEnumerationRounds) {
  ASSERT_TRUE(plug(Driver::Ftdi, "706", {"--fault", "empty-description=3"}));
  std::vector<std::string> descriptions;
  // One round is a create call followed by a get call. Rounds 1 to 3 give an empty description and
  // rounds 4 and 5 the real one, while the serial is right throughout.
  for (int round = 0; round < 5; ++round) {
    uint32_t n = 0;
    ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), 0u);
    ASSERT_EQ(n, 1u);
    FtDeviceListInfoNode node{};
    ASSERT_EQ(ftdi.FT_GetDeviceInfoList(&node, &n), 0u);
    descriptions.push_back(node.Description);
    EXPECT_STREQ(node.SerialNumber, "706");
  }
  EXPECT_EQ(descriptions, (std::vector<std::string>{"", "", "", "Navrix", "Navrix"}));
}

TEST_F(Faults, ShortVersionRepliesForKAttempts) {
  ASSERT_TRUE(
      plug(Driver::Ftdi, "707", {"--firmware", "NXSV-10.71;", "--fault", "short-version=3"}));
  auto link = open(Driver::Ftdi, "707");
  ASSERT_TRUE(link);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(link->write(textBytes("FL_READ_VERSION$")), 0u);
    // Asks for far more than can come, so the read lasts the whole 300 ms and would also catch a
    // late tail. The cut reply is 7 characters with no terminator.
    EXPECT_EQ(link->read(100, kQuiet), textBytes("NXSV-10")) << attempt;
  }
  auto full = textBytes("NXSV-10.71;");
  // A complete reply is the 11 characters of the text plus a zero byte, hence the 12 below.
  full.push_back(0);
  EXPECT_EQ(link->exchange(textBytes("FL_READ_VERSION$"), 12), full);
}

// One row of the table: the fault to set, the bytes the start command should get, and the mode the
// device should take after a replug. An empty nextMode means that it stays in firmware mode.
struct BootReplyCase {
  const char* fault;
  const char* reply;  // empty: none
  const char* nextMode;
};

class BootReplies : public EmulatorTest, public ::testing::WithParamInterface<BootReplyCase> {};

TEST_P(BootReplies, AnswerTheStartCommandAsTold) {
  const auto& c = GetParam();
  ASSERT_TRUE(plug(Driver::NxUsb, "708", {"--firmware", "NXSV-1.00", "--fault", c.fault}));
  auto link = open(Driver::NxUsb, "708");
  ASSERT_TRUE(link);
  ASSERT_EQ(link->write(textBytes("START_BOOT_LOADER")), 0u);
  // Sent before anything is read, which also shows that the device still answers as firmware after
  // the start command.
  ASSERT_EQ(link->write(textBytes("FL_READ_VERSION$")), 0u);
  // Whatever the start command got comes first, then the version reply.
  auto expected = concat(textBytes(c.reply), textBytes(std::string("NXSV-1.00") + '\0'));
  // For the started case this is 7 + 9 + 1 = 17 bytes. For the silent case it is only the 10 of
  // the version reply, so a stray answer would shift the bytes and fail.
  EXPECT_EQ(link->read(expected.size(), std::chrono::seconds(10)), expected);
  EXPECT_EQ(bus.deviceInfo("708")["next-mode"], c.nextMode);
  // The start command only records the next mode; the switch itself happens when the device is
  // plugged in again.
  ASSERT_TRUE(bus.replug("708"));
  EXPECT_EQ(bus.deviceInfo("708")["mode"],
            std::string(c.nextMode).empty() ? "firmware" : c.nextMode);
}

INSTANTIATE_TEST_SUITE_P(Variants, BootReplies,
                         ::testing::Values(BootReplyCase{"boot-reply=started", "STARTED",
                                                         "bootloader"},
                                           BootReplyCase{"boot-reply=error", "START ERROR", ""},
                                           BootReplyCase{"boot-reply=other", "BUSY", ""},
                                           BootReplyCase{"boot-reply=other:START", "START", ""},
                                           BootReplyCase{"boot-reply=silent", "", ""}),
                         [](const ::testing::TestParamInfo<BootReplyCase>& info) {
                           // Skips the 11 characters of "boot-reply=", which all rows begin with.
                           std::string name = std::string(info.param.fault).substr(11);
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "other:START" becomes "other_START".
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

TEST_F(Faults, AreListedAndPersistWithTheDevice) {
  ASSERT_TRUE(bootloader({"latency=5", "drop@3+"}));
  // Faults are listed in the order given, with a space between them.
  EXPECT_EQ(bus.deviceInfo("700")["faults"], "latency=5 drop@3+");
  // Setting faults replaces the whole list, so latency and drop are gone afterwards.
  ASSERT_TRUE(bus.setFaults("700", {"boot-reply=error"}));
  EXPECT_EQ(bus.deviceInfo("700")["faults"], "boot-reply=error");
  // Replies are counted from 1, so 0 is refused, and the message repeats the faulty text.
  auto bad = bus.run({"fault", "700", "drop@0"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("drop@0"), std::string::npos) << bad.err;
  EXPECT_EQ(bus.deviceInfo("700")["faults"], "boot-reply=error") << "a bad command changes nothing";
}

}  // namespace
