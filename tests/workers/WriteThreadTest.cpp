// SPDX-License-Identifier: Apache-2.0
// Firmware updates against emulated devices: what ends up in the flash, the
// log lines of every step, the failures and their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "firmware/FirmwareImageBuilder.h"
#include "link/DevEntry.h"
#include "protocol/ReadVersion.h"
#include "protocol/SectorMap.h"
#include "protocol/WriteProcess.h"
#include "tests/link/ScriptedDevice.h"
#include "tests/sim/SimBus.h"
#include "tests/workers/ScriptedBootloader.h"

namespace {

using nxfw::testkit::SimBus;

// Runs whole firmware updates through TWriteThread and checks what the flash, the log and the
// result code show afterwards. The fixture's tests plug an emulated device into a bus, let a scan
// identify it, hand an image to the recording host and run the writer to its end. One test puts a
// scripted bootloader in the emulator's place to refuse a chosen packet. Faults that name a reply
// number depend on the order of commands: the erase of a sector comes first, then its parts, so a
// change of that order moves them.
constexpr std::uint32_t TableEProcessor = 0x26013F37;  // sectors 10..29, flash 0x80000
constexpr std::uint32_t TableEFirstStart = 0x0A000;

// The division shifts the pattern along, where i * 7 alone would repeat every 256 bytes: byte 0 is
// 0, byte 256 is 1 and byte 512 is 2. Neighbouring 512-byte parts therefore differ, and a part
// written to its neighbour's place shows up when the flash is compared.
std::vector<std::uint8_t> PatternBody(std::size_t size) {
  std::vector<std::uint8_t> body(size);
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    // 0xFF is what erased flash holds, and a sector full of it is skipped, so the pattern must not
    // contain it. At i = 73 the product is 511, or 0x1FF, whose low byte is 0xFF and becomes 0x5A.
    if (body[i] == 0xFF) {
      body[i] = 0x5A;
    }
  }
  return body;
}

class WriteThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimBus::Options options;
    options.verbose = true;
    Bus = std::make_unique<SimBus>(options);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a bus that did not start.
    ASSERT_TRUE(Bus->start()) << Bus->serverLog();
  }

  // Plugs a bootloader device and identifies it as a scan would; then sets
  // `faults`, so that their reply numbers count from the update's first reply.
  std::unique_ptr<TDevEntry> PlugDevice(const std::string& serial,
                                        std::vector<std::string> extra = {},
                                        std::vector<std::string> faults = {}) {
    std::vector<std::string> options = {"--serial",    serial,       "--mode",   "bootloader",
                                        "--firmware",  "NXSV-10.70", "--loader", "NXSV-1.05",
                                        "--processor", "0x26013F37"};
    // The extra options follow the defaults, so a test may give one again: the unknown processor
    // test repeats --processor and --loader and relies on the later value counting.
    options.insert(options.end(), extra.begin(), extra.end());
    EXPECT_TRUE(Bus->plug(options));
    TDeviceList known;
    std::recursive_mutex lock;
    TRecordingHost scanHost;
    TReadVersion scan(scanHost, known, lock);
    RunToEnd(scan);
    // The ASSERT macros need a function that returns void, so this one records the failure and
    // returns null below; the calling test has to check the pointer.
    EXPECT_EQ(scan.NewDevices.size(), 1u);
    if (scan.NewDevices.empty()) {
      return nullptr;
    }
    if (!faults.empty()) {
      EXPECT_TRUE(Bus->setFaults(serial, faults));
    }
    // The entry leaves the scan and belongs to the test from here. The writer gets only a raw
    // pointer to it, so the test must keep it until the update has ended.
    return std::move(scan.NewDevices[0]);
  }

  void UseImage(const std::vector<std::uint8_t>& body, const char* version = "NXSV-10.71;") {
    Host.Image = BuildFirmwareImage(version, "08.04.2019 15:26:20", body);
  }

  // Runs one update to its end. The writer lives only in this call, so the last response is copied
  // out for the test; tests that need its sector counts or must act on it before it runs make a
  // writer of their own.
  std::int32_t Update(TDevEntry& device) {
    TWriteThread writer(Host);
    writer.Device = &device;
    RunToEnd(writer);
    LastResponse = writer.LastResponse;
    return writer.ResultCode;
  }

  std::string Message(int index) const { return MessageText(LanguageEnglish, index); }
  // Builds the expected line from the program's own message table, so a test pins the message and
  // its values, not the wording.
  template <class... Args>
  std::string Format(int index, const Args&... args) const {
    return FormatText(Message(index).c_str(), args...);
  }
  bool Logged(int index) const {
    const std::string prefix = Message(index).substr(0, Message(index).find('%'));
    return std::any_of(Host.Lines.begin(), Host.Lines.end(), [&](const auto& line) {
      return line.Text.find(prefix.substr(prefix.find(')') + 1)) != std::string::npos;
    });
  }

  std::unique_ptr<SimBus> Bus;
  TRecordingHost Host;
  // Set by Update only; a test with its own writer reads the writer's field instead.
  std::uint32_t LastResponse = 0;
};

// The body is 0x1A000 bytes long and starts at 0xA000, so it ends at 0x24000, half way through
// sector 18, which runs from 0x20000 to 0x28000. The flash is compared in three stretches: before,
// inside and after the body.
TEST_F(WriteThreadTest, ImageLandsFromTheFirstWritableSectorAndNothingElseIsTouched) {
  const auto device = PlugDevice("1101");
  ASSERT_TRUE(device);
  const auto before = Bus->dumpFlash("1101");
  ASSERT_TRUE(before);
  // Two and a half 32 KiB sectors beyond the 4 KiB ones: data ends inside sector 18.
  const std::vector<std::uint8_t> body = PatternBody(0x16000 + 0x4000);
  UseImage(body);

  EXPECT_EQ(Update(*device), TWriteThread::rcSuccess);
  EXPECT_EQ(LastResponse, 0x80u);
  const auto flash = Bus->dumpFlash("1101");
  ASSERT_TRUE(flash);
  // The iterator arithmetic below reaches far into the dump, so its size has to be certain first.
  ASSERT_EQ(flash->size(), 0x80000u);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), flash->begin() + TableEFirstStart));
  EXPECT_TRUE(std::equal(flash->begin(), flash->begin() + TableEFirstStart, before->begin()))
      << "the bootloader's sectors stay as they were";
  EXPECT_TRUE(std::equal(flash->begin() + TableEFirstStart + body.size(), flash->end(),
                         before->begin() + TableEFirstStart + body.size()))
      << "the rest of the last sector and the trailing sectors are left alone";

  EXPECT_TRUE(Host.HasLine(Format(51, 10, 18)));
  EXPECT_EQ(Host.Progress.back(), 100);
  // The bar may repeat a value but must not go back; is_sorted accepts equal neighbours.
  EXPECT_TRUE(std::is_sorted(Host.Progress.begin(), Host.Progress.end()));
  EXPECT_EQ(Host.ImageLoads, 1);
  for (const auto& line : Host.Lines) {
    EXPECT_EQ(line.Device, 1101);
  }
  EXPECT_EQ(device->FtdiHandle, nullptr) << "closed at the end";
  EXPECT_EQ(Bus->deviceInfo("1101")["mode"], "bootloader") << "no application start asked";
}

TEST_F(WriteThreadTest, EmptySectorsAreSkippedAndAdvanceTheBar) {
  const auto device = PlugDevice("1201");
  ASSERT_TRUE(device);
  // Sector 10 holds data, 11 is all 0xFF, 12 holds data again.
  std::vector<std::uint8_t> body(3 * 4096, 0xFF);
  std::fill_n(body.begin(), 100, 0x11);
  std::fill_n(body.begin() + 2 * 4096, 100, 0x22);
  UseImage(body);

  EXPECT_EQ(Update(*device), TWriteThread::rcSuccess);
  const auto texts = Host.Texts();
  const auto skipped = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.find(" Sector 11 empty. Skip.") != std::string::npos;
  });
  ASSERT_NE(skipped, texts.end());
  // The skip has to be decided before the erase, so the line that announces an erase must be
  // missing too.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) {
                            return t.find("Erasing sector 11") != std::string::npos;
                          }),
            0);
  // 8 parts of sector 10, then the 8 of sector 11 at once.
  ASSERT_GE(Host.Progress.size(), 9u);
  // Three sectors of 8 parts make 24 steps: 8 of 24 is 33.3 and 16 of 24 is 66.7, both cut to
  // whole percents. Were the skipped sector counted part by part, the ninth report would be 37.
  EXPECT_EQ(Host.Progress[7], 33);
  EXPECT_EQ(Host.Progress[8], 66);
}

// A sector the image needs that the device refuses as protected keeps its old
// content: the update stops there, tells the device it failed and is a
// failure of its own, whichever sector it was.
struct TProtectedCase {
  // Becomes the end of the test's name, so it must be unique and hold only characters GoogleTest
  // allows there.
  const char* Name;
  // The fault text for the emulator, with one sector or a range of them.
  const char* Protect;
  std::int32_t Refused;  // the protected sector
  std::int32_t Written;  // sectors written before it
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes, so it has to stay in the namespace of the type.
void PrintTo(const TProtectedCase& c, std::ostream* out) {
  *out << c.Name;
}

class ProtectedSector : public WriteThreadTest,
                        public ::testing::WithParamInterface<TProtectedCase> {};

// The three 4 KiB sectors of the body are 10, 11 and 12. The update must stop at the first one
// refused, even where later ones could still be written.
TEST_P(ProtectedSector, EndsTheUpdateAsAFailure) {
  const TProtectedCase& c = GetParam();
  const auto device = PlugDevice("1301", {}, {c.Protect});
  ASSERT_TRUE(device);
  UseImage(PatternBody(3 * 4096));
  TWriteThread writer(Host);
  writer.Device = device.get();
  RunToEnd(writer);
  EXPECT_EQ(writer.ResultCode, TWriteThread::rcSectorProtected);
  // The closing command comes after the refusal, yet the code of the refusal is the one that must
  // be kept.
  EXPECT_EQ(writer.LastResponse, 0x83u);
  EXPECT_EQ(writer.SectorsWritten, c.Written);
  EXPECT_EQ(writer.SectorsProtected, 1);

  const auto texts = Host.Texts();
  const auto warning = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("Sector is protected from erasure") != std::string::npos;
  });
  ASSERT_NE(warning, texts.end());
  // Texts and Lines run in the same order, so a position found in one serves as an index into the
  // other.
  EXPECT_EQ(Host.Lines[warning - texts.begin()].Tone, ltError);
  EXPECT_EQ(warning + 1, texts.end()) << "nothing is tried after the refusal";
  const std::string refused = "Erasing sector " + std::to_string(c.Refused);
  EXPECT_NE((warning - 1)->find(refused + "..."), std::string::npos) << *(warning - 1);
  // The announcement ends in "..." and a result line has ": " after the sector number, so this
  // search matches results only.
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.find(refused + ": ") != std::string::npos;
  })) << "neither OK nor an error for the refused erase";
  EXPECT_EQ(Bus->deviceInfo("1301")["last-finish"], "failure");
  EXPECT_EQ(device->FtdiHandle, nullptr) << "closed at the end";
}

// With sector 10 protected nothing is written. With 11 to 29 protected sector 10 is written first,
// which gives a count of 1. With 0 to 63 protected the refusal still comes at 10, as the update
// does not touch the sectors below it.
INSTANTIATE_TEST_SUITE_P(WriteThreadTest, ProtectedSector,
                         ::testing::Values(TProtectedCase{"First", "protect=10", 10, 0},
                                           TProtectedCase{"Middle", "protect=11-29", 11, 1},
                                           TProtectedCase{"Every", "protect=0-63", 10, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The emulator refuses a protected sector's erase; a bootloader may instead
// take the erase and refuse a part: the same failure, at once.
TEST(WriteThreadScripted, AWritePartAnsweredProtectedEndsTheUpdateAsAFailure) {
  // Packets are numbered from 1: the erase is 1, part 0 is 2, part 1 is 3 and is refused, and the
  // closing command is 4 and answered as done.
  TScriptedBootloader device(TableEProcessor, [](const TLoaderPacket&, int number) {
    TScriptedAnswer answer;
    answer.Kind = number == 3 ? TScriptedAnswer::Protected : TScriptedAnswer::Done;
    return answer;
  });
  TScriptedDeviceTables tables(device);
  TDevEntry entry(ScriptedDeviceSerial, 0, dkFtdi);
  // No scan runs here, so the fields a scan would fill in are set by hand; the writer needs them
  // to choose the sector table and to judge whether the image fits the device.
  entry.BootloaderMode = true;
  entry.ProcessorId = TableEProcessor;
  entry.FirmwareVersion.Parse("NXSV-10.70");
  entry.BootloaderVersion.Parse("NXBL-1.05");
  TRecordingHost host;
  // The second sector gives the writer something to go on with; the count of four packets shows
  // that it did not.
  host.Image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", PatternBody(2 * 4096));
  TWriteThread writer(host);
  writer.Device = &entry;
  RunToEnd(writer);

  EXPECT_EQ(writer.ResultCode, TWriteThread::rcSectorProtected);
  // The last packet was answered as done, so this also shows that the closing reply does not
  // replace the code of the refusal.
  EXPECT_EQ(writer.LastResponse, 0x83u);
  EXPECT_EQ(device.Packets, 4) << "erase, two parts, the closing command";
  // Comparing the whole list also rules out a success report or an application start.
  EXPECT_EQ(device.Closings, std::vector<std::uint16_t>{lcFinishFailure});
  EXPECT_EQ(device.Malformed, 0);
  EXPECT_FALSE(device.IsOpen);
  const auto texts = host.Texts();
  const auto warning = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("Sector is protected from record") != std::string::npos;
  });
  ASSERT_NE(warning, texts.end());
  EXPECT_EQ(host.Lines[warning - texts.begin()].Tone, ltError);
  EXPECT_EQ(warning + 1, texts.end()) << "nothing after the refusal";
}

// Reply 1 answers the erase, so reply 2 is the one for part 0, sent to 0xA000 but echoed as
// 0xA200. A reply with the wrong echo is final, unlike a missing one, which is tried again.
TEST_F(WriteThreadTest, WrongAddressEchoFailsTheSectorAtOnce) {
  const auto device = PlugDevice("1401", {}, {"wrong-address@2"});
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcWriteFailed);
  const TRecordingHost::TLine* failure = nullptr;
  for (const auto& line : Host.Lines) {
    if (line.Text.find("Sector recording error 10") != std::string::npos) {
      failure = &line;
    }
  }
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Tone, ltError);
  // The reply's five fields: Length, HeaderLength, Code, Index, Address (+0x200).
  EXPECT_NE(
      failure->Text.find("(14, 14, 128, 10, " + std::to_string(TableEFirstStart + 0x200) + ")"),
      std::string::npos)
      << failure->Text;
  EXPECT_EQ(
      std::count_if(Host.Lines.begin(), Host.Lines.end(),
                    [](const auto& l) { return l.Text.find("Part 0 of 8") != std::string::npos; }),
      1)
      << "no second attempt";
}

// Part 0 was answered with 0x80, and that code must outlast the silence that follows.
TEST_F(WriteThreadTest, ThreeLostRepliesFailTheSector) {
  // Reply 1 is the erase; 2 is part 0; 3 to 5 are lost: part 1's three attempts.
  const auto device = PlugDevice("1501", {}, {"drop@3-5"});
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcWriteFailed);
  EXPECT_EQ(LastResponse, 0x80u) << "the last well-formed reply before them";
  EXPECT_TRUE(std::any_of(Host.Lines.begin(), Host.Lines.end(), [](const auto& l) {
    return l.Text.find("Sector recording error 10") != std::string::npos;
  }));
}

// The erase is the first command the lock can refuse, so the failure counts as an erase error and
// not as a protected sector. The code 138 is 0x8A, where a protected sector gives 0x83.
TEST_F(WriteThreadTest, LockedDeviceReportsItsCode) {
  const auto device = PlugDevice("1601", {"--locked"});
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcEraseFailed);
  EXPECT_EQ(LastResponse, 138u);
}

TEST_F(WriteThreadTest, IncompatibleImageTouchesNothing) {
  const auto device = PlugDevice("1701");
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096), "NXSV-8.99");  // bootloader 1.05 takes only 9.00 and newer
  const auto before = Bus->dumpFlash("1701");
  EXPECT_EQ(Update(*device), TWriteThread::rcNotCompatible);
  EXPECT_EQ(Bus->dumpFlash("1701"), before);
  // A 4096-byte body fills sector 10 alone, so the range line would name 10 twice; its absence
  // shows that the version is judged before the range is announced.
  EXPECT_FALSE(Host.HasLine(Format(51, 10, 10)));
}

TEST_F(WriteThreadTest, ImageWithoutDataForTheDeviceEndsWithCodeFour) {
  const auto device = PlugDevice("1801");
  ASSERT_TRUE(device);
  UseImage(std::vector<std::uint8_t>(8192, 0xFF));
  EXPECT_EQ(Update(*device), TWriteThread::rcNoDataToWrite);
  // This image has both faults at once, an old version and nothing but 0xFF, so the result shows
  // which check comes first.
  UseImage(std::vector<std::uint8_t>(8192, 0xFF), "NXSV-8.99");
  EXPECT_EQ(Update(*device), TWriteThread::rcNotCompatible) << "incompatibility outranks it";
}

TEST_F(WriteThreadTest, ImageTooLargeForTheFlashEndsWithCodeThree) {
  const auto device = PlugDevice("1901");
  ASSERT_TRUE(device);
  // From 0xA000 to the end of the flash there are 0x76000 bytes; the body is one 512-byte part
  // longer.
  UseImage(PatternBody(0x80000 - TableEFirstStart + 512));
  EXPECT_EQ(Update(*device), TWriteThread::rcBlockOutsideFlash);
}

TEST_F(WriteThreadTest, UnknownProcessorUsesTableGOrH) {
  const auto device = PlugDevice("2001", {"--processor", "0x00C0FFEE", "--loader", "NXSV-1.05TR"});
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcSuccess);
  // An unknown processor is reported in the normal tone, as the update goes on with a fallback
  // table. In that table the image starts at sector 4 instead of 10.
  const auto* line = Host.FindLine(Format(56, 0x00C0FFEEu));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Tone, ltNormal);
  EXPECT_TRUE(Host.HasLine(Format(51, 4, 4)));
}

TEST_F(WriteThreadTest, StartApplicationFollowsTheBoxAtTheEnd) {
  const auto device = PlugDevice("2101");
  ASSERT_TRUE(device);
  UseImage(PatternBody(4096));
  Host.StartApplication = true;
  EXPECT_EQ(Update(*device), TWriteThread::rcSuccess);
  EXPECT_TRUE(Host.HasLine(Message(55)));
  // The mode is waited for, not read once, so the test does not depend on the switch being
  // complete when Update returns.
  EXPECT_TRUE(Bus->waitFor("2101", "mode", "firmware")) << "the application was started";
}

TEST_F(WriteThreadTest, DeviceThatCannotBeOpenedFailsWithItsOwnCode) {
  const auto device = PlugDevice("2201");
  ASSERT_TRUE(device);
  // Set only after the scan has identified the device, so that the update is the first to meet the
  // refusal.
  ASSERT_TRUE(Bus->setFaults("2201", {"open-refused"}));
  UseImage(PatternBody(4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcOpenFailed);
  const auto* line = Host.FindLine(Message(52));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Tone, ltError);
}

TEST_F(WriteThreadTest, StopRequestEndsTheUpdateAsAFailure) {
  const auto device = PlugDevice("2301");
  ASSERT_TRUE(device);
  UseImage(PatternBody(3 * 4096));
  const auto before = Bus->dumpFlash("2301");
  TWriteThread writer(Host);
  writer.Device = device.get();
  // What the scan does when the device is no longer listed.
  writer.RequestStop();
  RunToEnd(writer);
  EXPECT_EQ(writer.ResultCode, TWriteThread::rcStopped);
  EXPECT_EQ(Bus->dumpFlash("2301"), before) << "stopped before its first sector";
  EXPECT_EQ(Host.Progress.size(), 0u);
}

// A lost device has no result code of its own here: it ends as a failed write. The handle must
// still be closed and cleared although nothing answers any more.
TEST_F(WriteThreadTest, DeviceUnpluggedMidSectorFailsTheUpdate) {
  const auto device = PlugDevice("2311", {}, {"unplug-after=3"});
  ASSERT_TRUE(device);
  UseImage(PatternBody(3 * 4096));
  EXPECT_EQ(Update(*device), TWriteThread::rcWriteFailed);
  EXPECT_EQ(device->FtdiHandle, nullptr);
}

TEST_F(WriteThreadTest, BadImageIsCodeOneAndTooBigABlockIsRaised) {
  const auto device = PlugDevice("2401");
  ASSERT_TRUE(device);
  Host.Image = {1, 2, 3};
  EXPECT_EQ(Update(*device), TWriteThread::rcImageNotLoaded);
  // One byte over the limit. The builder still makes this image, so it is the update that has to
  // refuse it, and it must do so with a result code instead of an exception that reaches the test.
  UseImage(std::vector<std::uint8_t>(MaxFirmwareBlockSize + 1, 0x00));
  EXPECT_EQ(Update(*device), TWriteThread::rcRaised);
}

}  // namespace
