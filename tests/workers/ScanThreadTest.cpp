// SPDX-License-Identifier: Apache-2.0
// The device scan against emulated devices: enumeration of both libraries,
// identification in both modes, the bootloader switch and its replies, and
// the reconciliation with the devices the window already knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "link/DeviceList.h"
#include "link/TickCount.h"
#include "protocol/ReadVersion.h"
#include "tests/link/ScriptedDriver.h"
#include "tests/sim/SimBus.h"

namespace {

using nxfw::testkit::SimBus;

class ScanThreadTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a bus
  // that did not start.
  void SetUp() override { ASSERT_TRUE(Bus.start()) << Bus.serverLog(); }

  // One scan against the known devices; returns the finished thread.
  std::unique_ptr<TReadVersion> Scan() {
    // Neither a mutex nor a list of unique_ptr can be copied, so the scan works on the fixture's
    // own objects; this is why a test can read Known[0]->Missing afterwards.
    auto scan = std::make_unique<TReadVersion>(Host, Known, Lock);
    RunToEnd(*scan);
    return scan;
  }

  // ASSERT_TRUE needs a void function. When it fails it returns from this helper and not from the
  // test, which goes on with the failure recorded.
  void Plug(std::vector<std::string> options) { ASSERT_TRUE(Bus.plug(options)); }

  std::string Message(int index) const { return MessageText(LanguageEnglish, index); }

  // Pauses that only move the tick counter on, for a scan whose waits are
  // all for replies that never come or listings that stay empty: what is
  // tested is how many rounds and what follows, not how long they take.
  struct TInstantPauses {
    // The switch lives outside this object, so an instance must stay in scope for the whole scan.
    // Instances do not nest: the end of an inner one turns the pauses back on for the outer one
    // too.
    TInstantPauses() { SetInstantPausesForTesting(true); }
    ~TInstantPauses() { SetInstantPausesForTesting(false); }
  };

  SimBus Bus;
  TRecordingHost Host;
  TDeviceList Known;
  std::recursive_mutex Lock;
};

TEST_F(ScanThreadTest, FindsBootloaderDevicesOfBothLibrariesFtdiFirst) {
  // The NxUsb device is plugged first, so finding the FTDI device at index 0 below shows that the
  // library decides the order and not the plugging.
  Plug({"--kind", "nxusb", "--serial", "2002", "--code", "7", "--mode", "bootloader", "--processor",
        "0x0000BC88", "--firmware", "NXSV-10.70", "--loader", "NXSV-1.05"});
  Plug({"--kind", "ftdi", "--serial", "1001", "--mode", "bootloader", "--processor", "0x26013F37",
        "--firmware", "NXSV-10.71;", "--loader", "NXSV-1.04TR"});
  const auto scan = Scan();

  EXPECT_EQ(scan->ResultCode, 0u);
  ASSERT_EQ(scan->NewDevices.size(), 2u);
  const TDevEntry& ftdi = *scan->NewDevices[0];
  EXPECT_EQ(ftdi.SerialNumber, 1001);
  EXPECT_EQ(ftdi.Kind, dkFtdi);
  // No code was given for this device; an FTDI entry carries 0xFFFF here, while the NxUsb one
  // below reports its 7.
  EXPECT_EQ(ftdi.DeviceCode, 0xFFFF);
  EXPECT_TRUE(ftdi.BootloaderMode);
  EXPECT_EQ(ftdi.FirmwareVersion.FormatVersion(), "NXSV-10.71;");
  EXPECT_EQ(ftdi.BootloaderVersion.FormatVersion(), "NXSV-1.04TR");
  // What follows the digits is kept as the suffix: "NXSV-1.04TR" gives "TR", and formatting the
  // version puts it back.
  EXPECT_EQ(ftdi.BootloaderVersion.Suffix, "TR");
  EXPECT_EQ(ftdi.ProcessorId, 0x26013F37u);
  EXPECT_EQ(ftdi.FtdiHandle, nullptr) << "the scan closes what it opened";

  const TDevEntry& nxusb = *scan->NewDevices[1];
  EXPECT_EQ(nxusb.SerialNumber, 2002);
  EXPECT_EQ(nxusb.Kind, dkNxUsb);
  EXPECT_EQ(nxusb.DeviceCode, 7);
  EXPECT_TRUE(nxusb.BootloaderMode);
  EXPECT_EQ(nxusb.ProcessorId, 0x0000BC88u);
  EXPECT_EQ(nxusb.NxUsbHandle, nullptr);
  EXPECT_TRUE(Host.Lines.empty()) << "a bootloader device is questioned silently";
  EXPECT_EQ(scan->LastResponse, 0x80u) << "the last bootloader reply was carried out";
}

TEST_F(ScanThreadTest, NoDeviceGivesAnEmptyScan) {
  const auto scan = Scan();
  EXPECT_EQ(scan->ResultCode, 0u);
  EXPECT_TRUE(scan->NewDevices.empty());
  EXPECT_TRUE(Host.Lines.empty());
}

// Fault selects the emulated reply; the other fields describe what must follow from it. Message is
// the index of the second log line's text, and Argument is null when that text takes none.
struct TBootReplyCase {
  const char* Fault;
  bool Reconnect;
  LogTone Tone;
  int Message;
  const char* Argument;
};

class BootReplyTest : public ScanThreadTest,
                      public ::testing::WithParamInterface<TBootReplyCase> {};

TEST_P(BootReplyTest, FirmwareDeviceIsAskedToStartItsBootloader) {
  const TBootReplyCase& c = GetParam();
  Plug({"--serial", "3003", "--mode", "firmware", "--firmware", "NXSV-10.70", "--fault", c.Fault});
  const auto scan = Scan();

  // A refused or missing reply to the bootloader request is not a scan failure: in all four cases
  // the code stays 0 and the device is still listed.
  EXPECT_EQ(scan->ResultCode, 0u);
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  const TDevEntry& entry = *scan->NewDevices[0];
  // The entry keeps the mode in which the device was found, even when the bootloader was started;
  // ReconnectRequired is what tells of the switch.
  EXPECT_FALSE(entry.BootloaderMode);
  EXPECT_EQ(entry.FirmwareVersion.FormatVersion(), "NXSV-10.70");
  EXPECT_EQ(entry.ReconnectRequired, c.Reconnect);
  // One line announces the request and one gives its outcome, both under the device's serial
  // number.
  ASSERT_EQ(Host.Lines.size(), 2u);
  EXPECT_EQ(Host.Lines[0].Text, Message(39));
  EXPECT_EQ(Host.Lines[0].Device, 3003);
  EXPECT_EQ(Host.Lines[0].Tone, ltNormal);
  // The reply "BUSY 50%s" contains a format mark itself, so the lines match only if the scan hands
  // the reply over as an argument and not as part of the format.
  const std::string expected =
      c.Argument ? FormatText(Message(c.Message).c_str(), c.Argument) : Message(c.Message);
  EXPECT_EQ(Host.Lines[1].Text, expected);
  EXPECT_EQ(Host.Lines[1].Device, 3003);
  EXPECT_EQ(Host.Lines[1].Tone, c.Tone);
}

// Test names must be unique within a suite and made of plain characters. Each message index occurs
// once among the cases, so 42 gives "Message42" without a clash.
std::string BootReplyName(const ::testing::TestParamInfo<TBootReplyCase>& info) {
  return "Message" + std::to_string(info.param.Message);
}

// Only "started" asks for a reconnect and logs in the normal tone; an error, an unexpected text
// and silence each have their own message in the error tone.
INSTANTIATE_TEST_SUITE_P(
    Replies, BootReplyTest,
    ::testing::Values(TBootReplyCase{"boot-reply=started", true, ltNormal, 40, nullptr},
                      TBootReplyCase{"boot-reply=error", false, ltError, 41, nullptr},
                      TBootReplyCase{"boot-reply=other:BUSY 50%s", false, ltError, 42, "BUSY 50%s"},
                      TBootReplyCase{"boot-reply=silent", false, ltError, 43, nullptr}),
    BootReplyName);

TEST_F(ScanThreadTest, FirmwareVersionIsAskedUpToFourTimes) {
  // Three short replies use up the first three tries and the fourth brings the full text, so the
  // device is still identified.
  Plug({"--serial", "4004", "--mode", "firmware", "--firmware", "NXSV-10.70", "--fault",
        "short-version=3"});
  auto scan = Scan();
  EXPECT_EQ(scan->ResultCode, 0u);
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  // The number joins both parts of the version text: "10.70" gives 10 * 100 + 70 = 1070.
  EXPECT_EQ(scan->NewDevices[0]->FirmwareVersion.Version, 1070);

  // Four short replies: the device answered neither probe.
  ASSERT_TRUE(Bus.unplug("4004"));
  Plug({"--serial", "4005", "--mode", "firmware", "--firmware", "NXSV-10.70", "--fault",
        "short-version=4"});
  scan = Scan();
  EXPECT_EQ(scan->ResultCode, TReadVersion::rcNoAnswer);
}

TEST_F(ScanThreadTest, AFailedDeviceFailsAloneAndTheOthersAreIdentified) {
  // The four devices cover both libraries, each with one failure ahead of one success: 5001 cannot
  // be opened, 5002 switches to its bootloader, 5003 loses its replies from the first one on, and
  // 5004 answers normally.
  Plug({"--serial", "5001", "--mode", "bootloader", "--fault", "open-refused"});
  Plug({"--serial", "5002", "--mode", "firmware", "--fault", "boot-reply=started"});
  Plug({"--kind", "nxusb", "--serial", "5003", "--mode", "bootloader", "--fault", "drop@1+"});
  Plug({"--kind", "nxusb", "--serial", "5004", "--mode", "bootloader"});
  const auto scan = Scan();
  // Two devices fail with different codes. The scan as a whole reports that of 5001, which comes
  // first; each entry of Failures keeps its own.
  EXPECT_EQ(scan->ResultCode, TReadVersion::rcOpenFailed) << "the first failure's code";
  ASSERT_EQ(scan->NewDevices.size(), 2u) << "only devices identified completely";
  const TDevEntry& switched = *scan->NewDevices[0];
  EXPECT_EQ(switched.SerialNumber, 5002);
  EXPECT_TRUE(switched.ReconnectRequired) << "switched despite the failure before it";
  EXPECT_EQ(scan->NewDevices[1]->SerialNumber, 5004);
  // No processor was given when 5004 was plugged, so this is the emulator's default value.
  EXPECT_EQ(scan->NewDevices[1]->ProcessorId, 0x26013F37u);
  // Asks the emulated device itself, which shows that the start request arrived and was not merely
  // noted in the entry.
  EXPECT_EQ(Bus.deviceInfo("5002")["next-mode"], "bootloader");

  ASSERT_EQ(scan->Failures.size(), 2u);
  EXPECT_EQ(scan->Failures[0].Device, (TDeviceIdentity{dkFtdi, "5001"}));
  EXPECT_EQ(scan->Failures[0].SerialNumber, 5001);
  EXPECT_EQ(scan->Failures[0].ResultCode, TReadVersion::rcOpenFailed);
  EXPECT_EQ(scan->Failures[1].Device, (TDeviceIdentity{dkNxUsb, "5003"}));
  EXPECT_EQ(scan->Failures[1].ResultCode, TReadVersion::rcNoAnswer);
  // A device that never replied has no response to report, so its failure holds 0.
  EXPECT_EQ(scan->Failures[1].LastResponse, 0u);
}

TEST_F(ScanThreadTest, DeviceAnsweringNeitherProbeFailsTheScan) {
  Plug({"--serial", "6001", "--mode", "bootloader", "--fault", "drop@1+"});
  // Every reply is dropped, so the scan would otherwise sit through each wait in real time.
  const TInstantPauses instant;
  const auto scan = Scan();
  EXPECT_EQ(scan->ResultCode, TReadVersion::rcNoAnswer);
}

TEST_F(ScanThreadTest, ProcessorIdWithoutReplyIsLoggedWithoutDeviceNumber) {
  // Replies 1 and 2 are the two version texts; the third, the processor id, is lost.
  Plug({"--serial", "6101", "--mode", "bootloader", "--fault", "drop@3"});
  const auto scan = Scan();
  // A lost processor id does not count as a failure: the device stays in the list with id 0, and
  // the log line is the one sign of it.
  EXPECT_EQ(scan->ResultCode, 0u);
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  EXPECT_EQ(scan->NewDevices[0]->ProcessorId, 0u);
  ASSERT_EQ(Host.Lines.size(), 1u);
  EXPECT_EQ(Host.Lines[0].Text, Message(38));
  // The line carries 0 although the serial number 6101 is known by then.
  EXPECT_EQ(Host.Lines[0].Device, 0);
  EXPECT_EQ(Host.Lines[0].Tone, ltError);
}

TEST_F(ScanThreadTest, FtdiListingWaitsWhileADescriptionIsEmpty) {
  // The description is empty three times and then present, so the scan has to list again until it
  // can recognise the device.
  Plug({"--serial", "7001", "--mode", "bootloader", "--fault", "empty-description=3"});
  auto scan = Scan();
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  EXPECT_EQ(scan->NewDevices[0]->SerialNumber, 7001);

  // The same device stays plugged; the new fault gives it more empty descriptions than the scan is
  // willing to wait for.
  ASSERT_TRUE(Bus.setFaults("7001", {"empty-description=50"}));
  {
    // The inner block limits the instant pauses to this second scan; the first one ran with real
    // ones.
    const TInstantPauses instant;
    scan = Scan();
  }
  EXPECT_TRUE(scan->NewDevices.empty()) << "after 50 rounds no FTDI device is listed";
  // Giving up on the descriptions is silent and leaves the code at 0, unlike an impossible device
  // count, which logs message 37.
  EXPECT_EQ(scan->ResultCode, 0u);
  EXPECT_TRUE(Host.Lines.empty());
}

TEST_F(ScanThreadTest, OnlyTheExactDescriptionIsListed) {
  // "NAVRIX" differs only in case and "Navrix2" only by what follows, so neither a comparison that
  // ignores case nor one of the beginning would pass.
  Plug({"--serial", "8001", "--mode", "bootloader", "--description", "NAVRIX"});
  Plug({"--serial", "8002", "--mode", "bootloader", "--description", "Navrix2"});
  Plug({"--serial", "8003", "--mode", "bootloader", "--description", "Navrix"});
  const auto scan = Scan();
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  EXPECT_EQ(scan->NewDevices[0]->SerialNumber, 8003);
}

TEST_F(ScanThreadTest, SerialTextThatIsNoNumberGivesMinusOne) {
  Plug({"--serial", "AB12", "--mode", "bootloader"});
  const auto scan = Scan();
  ASSERT_EQ(scan->NewDevices.size(), 1u);
  // The device is kept all the same. Since different texts can all give -1, the number cannot
  // serve as identity; the serial text and the library do.
  EXPECT_EQ(scan->NewDevices[0]->SerialNumber, -1);
}

TEST_F(ScanThreadTest, KnownDevicesAreKeptOrMarkedMissing) {
  Plug({"--serial", "9001", "--mode", "bootloader"});
  // 9001 is both known and plugged in, 9002 is known but absent, so one scan covers both outcomes.
  Known.push_back(std::make_unique<TDevEntry>("9001", 0xFFFF, dkFtdi));
  Known.push_back(std::make_unique<TDevEntry>("9002", 0xFFFF, dkFtdi));
  const auto scan = Scan();
  EXPECT_TRUE(scan->NewDevices.empty()) << "the duplicate of a known device is dropped";
  EXPECT_FALSE(Known[0]->Missing);
  // The plugged device is in bootloader mode while the known entry still says otherwise;
  // questioning it again would have turned this to true.
  EXPECT_FALSE(Known[0]->BootloaderMode) << "a known device is not questioned again";
  EXPECT_TRUE(Known[1]->Missing);
}

// A known device is the one its library lists by the same serial text; a
// device whose text gives the same number is another device.
struct TIdentityCase {
  const char* Name;
  const char* KnownText;
  DriverKind KnownKind;
  const char* ListedText;
  const char* ListedKind;
};

// The test framework finds this overload by the argument's type and uses it to describe a failing
// case instead of dumping the struct's bytes.
void PrintTo(const TIdentityCase& c, std::ostream* out) {
  *out << c.KnownText << " known, " << c.ListedText << " listed";
}

class KnownDeviceIdentity : public ScanThreadTest,
                            public ::testing::WithParamInterface<TIdentityCase> {};

TEST_P(KnownDeviceIdentity, ADifferentDeviceWithTheSameNumberIsNew) {
  const TIdentityCase& c = GetParam();
  Plug({"--kind", c.ListedKind, "--serial", c.ListedText, "--mode", "bootloader"});
  Known.push_back(std::make_unique<TDevEntry>(c.KnownText, 0xFFFF, c.KnownKind));
  // Guards the premise of the test: "ABC" and "XYZ" both give -1, "007" and "7" both give 7.
  // Without equal numbers, a scan that compared numbers would pass too.
  ASSERT_EQ(Known[0]->SerialNumber, SerialTextToNumber(c.ListedText)) << "the numbers collide";
  const auto scan = Scan();
  EXPECT_TRUE(Known[0]->Missing) << "the known device has gone";
  ASSERT_EQ(scan->NewDevices.size(), 1u) << "the listed one is new";
  // The text is kept as the library listed it, so "7" stays apart from a known "007".
  EXPECT_EQ(scan->NewDevices[0]->SerialText, c.ListedText);
  EXPECT_TRUE(scan->NewDevices[0]->BootloaderMode) << "and questioned";
}

// In the first two cases the texts differ within one library; in the third the text is the same
// and just the library differs.
INSTANTIATE_TEST_SUITE_P(
    Collisions, KnownDeviceIdentity,
    ::testing::Values(TIdentityCase{"TextsThatAreNoNumber", "ABC", dkFtdi, "XYZ", "ftdi"},
                      TIdentityCase{"LeadingZeros", "007", dkFtdi, "7", "ftdi"},
                      TIdentityCase{"OtherLibrary", "4242", dkFtdi, "4242", "nxusb"}),
    [](const ::testing::TestParamInfo<TIdentityCase>& info) { return info.param.Name; });

// The counts a driver reports, against scripted listings: a count no bus
// can have is a driver fault (message 37, as for a failed listing), never a
// list the scan tries to make room for.
struct TListedCountCase {
  const char* Name;
  DriverKind Kind;
  std::uint32_t Count;
  bool Listed;  // the scan asked for the entries
};

// Reports Count devices for the library chosen by Kind and none for the other. The scan asks for
// the count first and the entries second; ListCalls counts the second step alone, so it stays 0
// when the count is refused.
class CountingListing : public IListingScript {
 public:
  CountingListing(DriverKind kind, std::uint32_t count) : Kind(kind), Count(count) {}

  DriverStatus FtdiCount(std::uint32_t& count) override {
    count = Kind == dkFtdi ? Count : 0;
    return StatusOk;
  }
  DriverStatus FtdiNodes(FtDeviceListInfoNode* nodes, std::uint32_t& count) override {
    ++ListCalls;
    // On entry, count is the room the caller has in nodes, so the loop fills exactly that many.
    for (std::uint32_t i = 0; i < count; ++i) {
      nodes[i] = FtDeviceListInfoNode{};
      // Serial texts must differ, or entries could be dropped as duplicates and the failure count
      // would fall short. For 1024 devices they run from "1000" to "2023".
      std::snprintf(nodes[i].SerialNumber, sizeof nodes[i].SerialNumber, "%u", 1000 + i);
      std::snprintf(nodes[i].Description, sizeof nodes[i].Description, "Navrix");
    }
    return StatusOk;
  }
  DriverStatus NxUsbList(NxUsbDeviceRecord* records, std::uint32_t& count) override {
    if (Kind != dkNxUsb) {
      count = 0;
      return StatusOk;
    }
    // One function serves both steps here: a null buffer asks for the count, any other for the
    // entries.
    if (records == nullptr) {
      count = Count;
      return StatusOk;
    }
    ++ListCalls;
    for (std::uint32_t i = 0; i < count; ++i) {
      records[i] = NxUsbDeviceRecord{};
      // The record is plain bytes, so the serial text is written at its offset, bounded by the
      // size of its field.
      std::snprintf(reinterpret_cast<char*>(records[i].Bytes + NxUsbRecordSerialOffset),
                    NxUsbRecordSerialSize, "%u", 2000 + i);
    }
    return StatusOk;
  }

  int ListCalls = 0;

 private:
  DriverKind Kind;
  std::uint32_t Count;
};

// FTDI listings in turn, one per round of the scan (the last one repeats).
class RoundsListing : public IListingScript {
 public:
  explicit RoundsListing(std::vector<std::vector<FtDeviceListInfoNode>> rounds)
      : Rounds(std::move(rounds)) {}

  DriverStatus FtdiCount(std::uint32_t& count) override {
    // Asking for the count does not move to the next round, so the count and the entries that
    // follow it come from the same listing.
    count = static_cast<std::uint32_t>(Current().size());
    return StatusOk;
  }
  DriverStatus FtdiNodes(FtDeviceListInfoNode* nodes, std::uint32_t& count) override {
    const auto& round = Current();
    // Never copies more than the caller has room for, nor more than the round holds, and reports
    // back what was copied.
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(round.size()));
    std::copy_n(round.begin(), count, nodes);
    // This ends the round: the next count request already sees the following listing.
    ++ListCalls;
    return StatusOk;
  }
  DriverStatus NxUsbList(NxUsbDeviceRecord*, std::uint32_t& count) override {
    count = 0;
    return StatusOk;
  }

  int ListCalls = 0;

 private:
  const std::vector<FtDeviceListInfoNode>& Current() const {
    // With two rounds, ListCalls 0 selects the first, and 1 or more the second. Rounds must hold
    // at least one listing, since size() - 1 would wrap around for an empty one.
    return Rounds[std::min<std::size_t>(static_cast<std::size_t>(ListCalls), Rounds.size() - 1)];
  }

  std::vector<std::vector<FtDeviceListInfoNode>> Rounds;
};

// The node starts zeroed, so fields not set here are 0, and snprintf cuts a text that is too long
// and still terminates it.
FtDeviceListInfoNode FtdiNode(std::uint32_t flags, const char* serial, const char* description) {
  FtDeviceListInfoNode node{};
  node.Flags = flags;
  std::snprintf(node.SerialNumber, sizeof node.SerialNumber, "%s", serial);
  std::snprintf(node.Description, sizeof node.Description, "%s", description);
  return node;
}

// The library lists a device another driver holds (the kernel's serial
// driver) as opened with neither serial nor description, for as long as it
// is held: that is no device still being described, and the listing is not
// asked again for it. A description that is merely still missing is waited
// for, opened device or not.
TEST(FtdiListingRounds, OnlyADescriptionStillMissingIsWaitedFor) {
  const FtDeviceListInfoNode ours = FtdiNode(0, "1001", "Navrix");
  struct Case {
    const char* what;
    // Its flags, serial and description decide whether the scan must wait: an empty description
    // counts as pending unless the node is opened and has no serial either.
    FtDeviceListInfoNode first;  // the other device in the first round; described after
    int rounds;
  };
  const Case cases[] = {
      {"held by another driver", FtdiNode(FtdiFlagOpened, "", ""), 1},
      {"not yet described", FtdiNode(0, "1002", ""), 2},
      {"opened, serial known, description not yet", FtdiNode(FtdiFlagOpened, "1002", ""), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtDeviceListInfoNode described = c.first;
    // Without a serial the node stays undescribed in the second round as well, so a scan that
    // waited for it would go on listing until it gave up.
    if (described.SerialNumber[0] != '\0') {
      std::snprintf(described.Description, sizeof described.Description, "Navrix");
    }
    RoundsListing listing({{c.first, ours}, {described, ours}});
    TRecordingHost host;
    TDeviceList known;
    std::recursive_mutex lock;
    std::unique_ptr<TReadVersion> scan;
    {
      // The scripted tables are in force for this block, which has to enclose the whole run. The
      // scan is declared outside it because its results are read afterwards.
      TScriptedDriverTables tables(listing);
      scan = std::make_unique<TReadVersion>(host, known, lock);
      RunToEnd(*scan);
    }
    EXPECT_EQ(listing.ListCalls, c.rounds);
    // The scripted library opens nothing: each listed device fails alone.
    std::vector<std::string> tried;
    for (const TScanFailure& failure : scan->Failures) {
      tried.push_back(failure.Device.SerialText);
    }
    // The held device is passed over, which leaves "1001" alone. The other device is tried once
    // described, and ahead of ours because it is listed first.
    const std::vector<std::string> expected =
        c.rounds == 1 ? std::vector<std::string>{"1001"} : std::vector<std::string>{"1002", "1001"};
    EXPECT_EQ(tried, expected);
  }
}

// Needs no emulated bus, since the counts come from a script, and so does not build on
// ScanThreadTest.
class ListedCountTest : public ::testing::TestWithParam<TListedCountCase> {};

TEST_P(ListedCountTest, ACountBeyondAnyBusIsADriverError) {
  const TListedCountCase& c = GetParam();
  CountingListing listing(c.Kind, c.Count);
  TRecordingHost host;
  TDeviceList known;
  std::recursive_mutex lock;
  std::unique_ptr<TReadVersion> scan;
  {
    TScriptedDriverTables tables(listing);
    scan = std::make_unique<TReadVersion>(host, known, lock);
    RunToEnd(*scan);
  }
  // A refused count must stop the scan before it asks for entries; with 0xFFFFFFFF it would
  // otherwise have to make room for over four billion of them.
  EXPECT_EQ(listing.ListCalls, c.Listed ? 1 : 0);
  if (c.Listed) {
    // With 1024 listed there are 1024 failures, so the scan neither cuts the list short nor stops
    // at the first device that will not open.
    EXPECT_EQ(scan->Failures.size(), c.Count) << "every listed device was tried";
    EXPECT_TRUE(host.Lines.empty());
  } else {
    EXPECT_TRUE(scan->Failures.empty());
    ASSERT_EQ(host.Lines.size(), 1u);
    EXPECT_EQ(host.Lines[0].Text, MessageText(LanguageEnglish, 37));
    EXPECT_EQ(host.Lines[0].Tone, ltError);
  }
  EXPECT_TRUE(scan->NewDevices.empty()) << "none could be opened";
}

// For both libraries 1024 is the last count accepted and 1025 the first refused; 0xFFFFFFFF is the
// largest the 32-bit count can hold.
INSTANTIATE_TEST_SUITE_P(
    Counts, ListedCountTest,
    ::testing::Values(TListedCountCase{"FtdiFullBus", dkFtdi, 1024, true},
                      TListedCountCase{"FtdiOneTooMany", dkFtdi, 1025, false},
                      TListedCountCase{"FtdiLargest", dkFtdi, 0xFFFFFFFF, false},
                      TListedCountCase{"NxUsbFullBus", dkNxUsb, 1024, true},
                      TListedCountCase{"NxUsbOneTooMany", dkNxUsb, 1025, false},
                      TListedCountCase{"NxUsbLargest", dkNxUsb, 0xFFFFFFFF, false}),
    [](const ::testing::TestParamInfo<TListedCountCase>& info) { return info.param.Name; });

}  // namespace
