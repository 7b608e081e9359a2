// SPDX-License-Identifier: Apache-2.0
// The device channel against the recording fake libraries, which this test
// loads from beside its own executable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "link/DeviceChannel.h"
#include "link/DriverApi.h"
#include "link/ReplyGathering.h"
#include "link/TickCount.h"
#include "tests/link/FakeDriver.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks how the device channel opens, writes, reads and closes by comparing the driver calls it
// makes with the calls expected. Each fake library has a control block: a test presets faults and
// incoming bytes in it, calls the channel, then reads the logged calls, arguments and times. The
// base fixture loads both libraries and clears their blocks, and derived fixtures choose one by
// kind or run the same test over both. Pauses go into the same log as driver calls once
// RecordSleepsIn is set, so their order can be checked. Logged times are in nanoseconds, hence
// this factor.
constexpr std::uint64_t NsPerMs = 1000000;

// Counts up from first and wraps after 255, so with the default the byte at index 255 is 0 and the
// one at 256 is 1 again. Neighbouring 64-byte chunks differ, which exposes a lost or swapped
// chunk.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t first = 1) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Used in generated test names, which may hold only letters, digits and underscores.
std::string KindName(DriverKind kind) {
  return kind == dkFtdi ? "Ftdi" : "NxUsb";
}

// Loads the libraries anew for each test and unloads them after it, so no fault, queue or log
// entry passes from one test to the next.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LoadFtdiApi(), nullptr);
    ASSERT_NE(LoadNxUsbApi(), nullptr);
    // The control blocks belong to the modules just loaded, so the pointers are fetched after
    // every load and must not be used after the unload in TearDown.
    Ftdi = FakeControlOf(FtdiApi.Module);
    NxUsb = FakeControlOf(NxUsbApi.Module);
    ASSERT_NE(Ftdi, nullptr);
    ASSERT_NE(NxUsb, nullptr);
    // All zero means no fault, success for every status, an empty log and nothing queued; the
    // tests set only what differs from that.
    std::memset(Ftdi, 0, sizeof *Ftdi);
    std::memset(NxUsb, 0, sizeof *NxUsb);
  }

  void TearDown() override {
    // Recording stops before the libraries are unloaded, since a later pause would otherwise be
    // written to a block that is gone. The tick offset is reset for the same reason of not leaking
    // into the next test.
    RecordSleepsIn(nullptr);
    SetTickOffsetForTesting(0);
    UnloadDriverApisForTesting();
  }

  FakeDriverControl* Ftdi = nullptr;
  FakeDriverControl* NxUsb = nullptr;
};

TEST_F(ChannelTest, BothFakesComeFromBesideTheExecutable) {
  const QString here = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
  for (const FakeDriverControl* control : {Ftdi, NxUsb}) {
    // Canonical paths are compared so that symbolic links do not matter. A library of the same
    // name found elsewhere on the system would fail here.
    const QFileInfo module(QString::fromStdString(FakeModulePath(control)));
    EXPECT_EQ(module.canonicalPath(), here);
  }
  EXPECT_TRUE(FtdiAvailable());
  EXPECT_TRUE(NxUsbAvailable());
}

// Tests that run the same way over either library.
class ChannelKindTest : public ChannelTest {
 protected:
  FakeDriverControl& Fake(DriverKind kind) { return kind == dkFtdi ? *Ftdi : *NxUsb; }
  static const char* WriteCall(DriverKind kind) { return kind == dkFtdi ? "FT_Write" : "SV_Write"; }
  // Gives both handle types as a plain pointer, so tests over either library can compare them with
  // logged values.
  static void* Handle(const TDevEntry& entry) {
    return entry.Kind == dkFtdi ? entry.FtdiHandle : entry.NxUsbHandle;
  }

  // An opened entry with the log cleared and the pauses recorded.
  void OpenQuietly(TDevEntry& entry) {
    // The order matters: opening logs two calls, which ClearLog then removes, and pauses are
    // recorded only from there on. What a test finds in the log afterwards comes from its own
    // operation alone.
    ASSERT_TRUE(DeviceOpen(entry));
    ClearLog(Fake(entry.Kind));
    RecordSleepsIn(&Fake(entry.Kind));
  }
};

// The text the entry is made with, and the text that has to reach the driver's open call.
struct SerialCase {
  const char* ListedText;
  const char* OpenedText;
};

// GoogleTest calls this to show the parameter when a test fails.
void PrintTo(const SerialCase& serial, std::ostream* out) {
  *out << '"' << serial.ListedText << "\" opened as \"" << serial.OpenedText << '"';
}

// Runs once for each pair of library and serial: 2 times 8 gives 16 tests.
class DeviceOpenTest : public ChannelKindTest,
                       public ::testing::WithParamInterface<std::tuple<DriverKind, SerialCase>> {};

TEST_P(DeviceOpenTest, OpensByDecimalSerialThenSetsTimeouts) {
  const auto [kind, serial] = GetParam();
  TDevEntry entry(serial.ListedText, 0xA51C, kind);
  ASSERT_TRUE(DeviceOpen(entry));
  ASSERT_NE(Handle(entry), nullptr);

  const FakeDriverControl& fake = Fake(kind);
  // Exactly the open and the time-outs, in that order, since the time-outs need the handle that
  // the open returns.
  ASSERT_EQ(fake.CallCount, 2u);
  const FakeCall& open = fake.Calls[0];
  const FakeCall& timeouts = fake.Calls[1];
  EXPECT_STREQ(open.Text, serial.OpenedText);
  EXPECT_EQ(timeouts.Handle, reinterpret_cast<std::uintptr_t>(Handle(entry)));
  if (kind == dkFtdi) {
    EXPECT_STREQ(open.Name, "FT_OpenEx");
    EXPECT_EQ(open.Args[0], FT_OPEN_BY_SERIAL_NUMBER);
    // The driver writes the handle straight into the entry, so the address passed has to be that
    // of the entry's own field.
    EXPECT_EQ(open.Address, reinterpret_cast<std::uintptr_t>(&entry.FtdiHandle));
    EXPECT_STREQ(timeouts.Name, "FT_SetTimeouts");
    // The first time-out differs between the libraries, 1000 here and 500 for NXUSB, while the
    // second is 200 for both.
    EXPECT_EQ(timeouts.Args[0], 1000u);
    EXPECT_EQ(timeouts.Args[1], 200u);
  } else {
    EXPECT_STREQ(open.Name, "SV_OpenDevice");
    // The second constructor argument of the entry, which only the NXUSB open call takes along
    // with the serial.
    EXPECT_EQ(open.Args[0], 0xA51Cu);
    EXPECT_EQ(open.Address, reinterpret_cast<std::uintptr_t>(&entry.NxUsbHandle));
    EXPECT_STREQ(timeouts.Name, "SV_SetTimeouts");
    EXPECT_EQ(timeouts.Args[0], 500u);
    EXPECT_EQ(timeouts.Args[1], 200u);
  }
  // The other kind's handle is not touched.
  EXPECT_EQ(kind == dkFtdi ? entry.NxUsbHandle : entry.FtdiHandle, nullptr);
  DeviceClose(entry);
}

// The text has to arrive unchanged. Going through a 32-bit number would turn 00123 into 123, fail
// on the text that is no number, and not hold 2147483648, which is one above the largest value.
constexpr SerialCase SerialCases[] = {
    {"123", "123"},
    {"00123", "00123"},
    {"-1", "-1"},
    {"not a number", "not a number"},
    {"", ""},
    {"2147483647", "2147483647"},
    {"-2147483648", "-2147483648"},
    {"2147483648", "2147483648"},
};

INSTANTIATE_TEST_SUITE_P(BothLibraries, DeviceOpenTest,
                         ::testing::Combine(::testing::Values(dkFtdi, dkNxUsb),
                                            ::testing::ValuesIn(SerialCases)),
                         [](const auto& info) {
                           // Named by index because the serials contain spaces and signs, and one
                           // is empty. The index runs over all pairs, from Ftdi_0 to NxUsb_15.
                           return KindName(std::get<0>(info.param)) + "_" +
                                  std::to_string(info.index);
                         });

class ChannelEachKindTest : public ChannelKindTest,
                            public ::testing::WithParamInterface<DriverKind> {};

// An open counts as successful only with a good status and a handle; either one missing must give
// false.
TEST_P(ChannelEachKindTest, FailedOpenSetsNoTimeouts) {
  struct Refusal {
    std::uint32_t Status;
    std::uint32_t LeavesHandleNull;
  };
  // The first case has an error status without the fake being told to leave the handle null, the
  // second has both signs of failure, and the third reports success but gives no handle.
  for (const Refusal refusal : {Refusal{2, 0}, Refusal{4, 1}, Refusal{0, 1}}) {
    FakeDriverControl& fake = Fake(GetParam());
    // The log is emptied in each round, so the count of one below belongs to this open alone.
    ClearLog(fake);
    fake.OpenStatus = refusal.Status;
    fake.OpenLeavesHandleNull = refusal.LeavesHandleNull;
    TDevEntry entry("77", 1, GetParam());
    EXPECT_FALSE(DeviceOpen(entry)) << "status " << refusal.Status;
    // Holds in all three cases, so a later close or write sees a closed entry and makes no driver
    // call.
    EXPECT_EQ(Handle(entry), nullptr);
    EXPECT_EQ(fake.CallCount, 1u) << "only the open call";
  }
}

TEST_P(ChannelEachKindTest, CloseOnAClosedEntryCallsNothing) {
  TDevEntry entry("77", 1, GetParam());
  DeviceClose(entry);
  EXPECT_EQ(Handle(entry), nullptr);
  EXPECT_EQ(Fake(GetParam()).CallCount, 0u);
}

// A closed entry has a null handle, and every operation has to notice that before it reaches the
// driver.
TEST_P(ChannelEachKindTest, OperationsOnAClosedEntryFailWithoutCalls) {
  TDevEntry entry("77", 1, GetParam());
  std::vector<std::uint8_t> buffer(32, 0xAA);
  // Starts at 99 so that the zero expected below proves the count is set even when the write is
  // refused.
  std::uint32_t written = 99;
  EXPECT_FALSE(DeviceWrite(entry, buffer.data(), 10));
  EXPECT_FALSE(DeviceWriteChunk(entry, buffer.data(), 10, written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(DeviceRead(entry, buffer.data(), 16, 50), 0);
  // Filled with 0xAA beforehand: a read on a closed entry does not even zero the buffer, unlike an
  // FTDI read that times out.
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0xAA));
  EXPECT_EQ(Fake(GetParam()).CallCount, 0u);
}

TEST_P(ChannelEachKindTest, WriteChunkReportsTheDriversCount) {
  TDevEntry entry("77", 1, GetParam());
  OpenQuietly(entry);
  FakeDriverControl& fake = Fake(GetParam());
  const auto data = Pattern(64);
  // Write calls are counted from 1. The status was left at zero by SetUp, so the driver reports
  // success with 10 of 64 bytes written.
  fake.FailWriteCall = 1;  // short, but the driver calls it success
  fake.FailWriteWritten = 10;
  std::uint32_t written = 0;
  // A short write is no failure at this level: the caller gets the count and has to judge it.
  // DeviceWrite does so and stops, as the SecondShort case shows.
  EXPECT_TRUE(DeviceWriteChunk(entry, data.data(), 64, written));
  EXPECT_EQ(written, 10u);

  // The count of write calls goes on, so the next call is the second one and now fails by its
  // status.
  fake.FailWriteCall = 2;
  fake.FailWriteStatus = 4;
  fake.FailWriteWritten = 0;
  EXPECT_FALSE(DeviceWriteChunk(entry, data.data(), 64, written));
  // One driver call for each chunk, with no retry and no pause; a pause would show up here as
  // Sleep.
  EXPECT_EQ(CallNames(fake),
            (std::vector<std::string>{WriteCall(GetParam()), WriteCall(GetParam())}));
  DeviceClose(entry);
}

// The number of bytes to send and the lengths of the chunks they have to be split into.
struct WriteCase {
  std::uint32_t Count;
  std::vector<std::uint32_t> Chunks;
};

void PrintTo(const WriteCase& write, std::ostream* out) {
  *out << write.Count << " bytes";
}

class DeviceWriteTest : public ChannelKindTest,
                        public ::testing::WithParamInterface<std::tuple<DriverKind, WriteCase>> {};

// The recorded sequence of chunk writes and pauses, e.g. {64, 0, 1}: 0 is a
// 1 ms pause.
std::vector<std::uint32_t> WritesAndPauses(const FakeDriverControl& fake) {
  std::vector<std::uint32_t> sequence;
  for (std::uint32_t i = 0; i < fake.CallCount; ++i) {
    const FakeCall& call = fake.Calls[i];
    // Anything that is not a pause is taken as a write and entered with its length, so an
    // unexpected driver call also upsets the sequence.
    if (std::string(call.Name) == "Sleep") {
      EXPECT_EQ(call.Args[0], 1u);
      // Zero can stand for a pause because a correct write never sends an empty chunk.
      sequence.push_back(0);
    } else {
      sequence.push_back(call.Args[0]);
    }
  }
  return sequence;
}

// Builds the expected sequence with a pause before every chunk but the first: {64, 64, 14} becomes
// {64, 0, 64, 0, 14}, and no chunks give an empty sequence.
std::vector<std::uint32_t> ChunksWithPauses(const std::vector<std::uint32_t>& chunks) {
  std::vector<std::uint32_t> sequence;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) {
      sequence.push_back(0);
    }
    sequence.push_back(chunks[i]);
  }
  return sequence;
}

// Checks the split, the handle, the spacing in time and the bytes themselves, for every size in
// WriteCases over both libraries.
TEST_P(DeviceWriteTest, SendsChunksOf64WithAPauseBetween) {
  const auto& [kind, write] = GetParam();
  TDevEntry entry("77", 1, kind);
  OpenQuietly(entry);
  const FakeDriverControl& fake = Fake(kind);
  const auto data = Pattern(write.Count);

  EXPECT_TRUE(DeviceWrite(entry, data.data(), write.Count));

  // Ends on a write: no pause after the last chunk.
  EXPECT_EQ(WritesAndPauses(fake), ChunksWithPauses(write.Chunks));
  const auto writes = CallsNamed(fake, WriteCall(kind));
  for (const FakeCall* call : writes) {
    EXPECT_EQ(call->Handle, reinterpret_cast<std::uintptr_t>(Handle(entry)));
  }
  // Starts at the second write, so sizes with no chunk or one chunk have nothing to compare. The
  // logged times show that the pause really passed and was not merely requested.
  for (std::size_t i = 1; i < writes.size(); ++i) {
    EXPECT_GE(writes[i]->TimeNs - writes[i - 1]->TimeNs, 1 * NsPerMs) << "chunk " << i;
  }
  // The fake joins what it receives, so equality means that every byte came once and in order.
  EXPECT_EQ(std::vector<std::uint8_t>(fake.Written, fake.Written + fake.WrittenCount), data);
  DeviceClose(entry);
}

// The sizes lie around the chunk limit: 0 makes no call, 64 is one full chunk with no empty one
// after it, 65 spills one byte over, and 526 is 8 times 64 plus 14.
const WriteCase WriteCases[] = {
    {0, {}},       {1, {1}},        {64, {64}},
    {65, {64, 1}}, {128, {64, 64}}, {526, {64, 64, 64, 64, 64, 64, 64, 64, 14}},
};

INSTANTIATE_TEST_SUITE_P(BothLibraries, DeviceWriteTest,
                         ::testing::Combine(::testing::Values(dkFtdi, dkNxUsb),
                                            ::testing::ValuesIn(WriteCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" +
                                  std::to_string(std::get<1>(info.param).Count);
                         });

// FailingCall counts writes from 1; Status and Written are what the driver reports for that one
// write.
struct BrokenChunkCase {
  const char* Name;
  std::uint32_t FailingCall;
  std::uint32_t Status;
  std::uint32_t Written;
};

void PrintTo(const BrokenChunkCase& broken, std::ostream* out) {
  *out << broken.Name;
}

class DeviceWriteStopTest
    : public ChannelKindTest,
      public ::testing::WithParamInterface<std::tuple<DriverKind, BrokenChunkCase>> {};

// DeviceWrite has to give up at a chunk with a bad status or a short count, because going on would
// leave a gap in the data the device receives.
TEST_P(DeviceWriteStopTest, StopsAtTheFirstFailedOrShortChunk) {
  const auto& [kind, broken] = GetParam();
  TDevEntry entry("77", 1, kind);
  OpenQuietly(entry);
  FakeDriverControl& fake = Fake(kind);
  fake.FailWriteCall = broken.FailingCall;
  fake.FailWriteStatus = broken.Status;
  fake.FailWriteWritten = broken.Written;
  const auto data = Pattern(526);

  EXPECT_FALSE(DeviceWrite(entry, data.data(), 526));

  // The chunks up to the broken one, nothing retried, no pause after it.
  std::vector<std::uint32_t> chunks(broken.FailingCall, 64);
  // Only the ninth chunk of 526 bytes is shorter than 64. For a failure at the third write the
  // expected sequence is {64, 0, 64, 0, 64}.
  if (broken.FailingCall == 9) {
    chunks.back() = 14;
  }
  EXPECT_EQ(WritesAndPauses(fake), ChunksWithPauses(chunks));
  DeviceClose(entry);
}

// The short cases have a good status but miss a byte, 63 of 64 or 13 of 14. FailsAfterAll is the
// reverse: all 64 bytes are reported written, yet the bad status alone must stop the transfer.
constexpr BrokenChunkCase BrokenChunkCases[] = {
    {"FirstFails", 1, 4, 0}, {"ThirdFails", 3, 2, 0}, {"SecondShort", 2, 0, 63},
    {"LastShort", 9, 0, 13}, {"LastEmpty", 9, 0, 0},  {"FailsAfterAll", 5, 4, 64},
};

INSTANTIATE_TEST_SUITE_P(BothLibraries, DeviceWriteStopTest,
                         ::testing::Combine(::testing::Values(dkFtdi, dkNxUsb),
                                            ::testing::ValuesIn(BrokenChunkCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).Name;
                         });

INSTANTIATE_TEST_SUITE_P(BothLibraries, ChannelEachKindTest, ::testing::Values(dkFtdi, dkNxUsb),
                         [](const auto& info) { return KindName(info.param); });

TEST_F(ChannelTest, CloseResetsThenClosesAnFtdiDevice) {
  TDevEntry entry("77", 1, dkFtdi);
  ASSERT_TRUE(DeviceOpen(entry));
  // Saved first because DeviceClose sets the field to null, and the logged calls still have to be
  // compared with it.
  const auto handle = reinterpret_cast<std::uintptr_t>(entry.FtdiHandle);
  ClearLog(*Ftdi);
  DeviceClose(entry);
  EXPECT_EQ(entry.FtdiHandle, nullptr);
  // The reset needs an open handle, so it has to come before the close.
  EXPECT_EQ(CallNames(*Ftdi), (std::vector<std::string>{"FT_ResetDevice", "FT_Close"}));
  EXPECT_EQ(Ftdi->Calls[0].Handle, handle);
  EXPECT_EQ(Ftdi->Calls[1].Handle, handle);
}

// The library gets a pointer to the handle and may or may not clear it; both kinds of behaviour
// are tried.
TEST_F(ChannelTest, CloseGivesNxUsbTheAddressOfTheHandle) {
  for (const std::uint32_t keepsHandle : {0u, 1u}) {
    NxUsb->CloseKeepsHandle = keepsHandle;
    TDevEntry entry("77", 1, dkNxUsb);
    ASSERT_TRUE(DeviceOpen(entry));
    const auto handle = reinterpret_cast<std::uintptr_t>(entry.NxUsbHandle);
    ClearLog(*NxUsb);
    DeviceClose(entry);
    // The entry has to end up closed even when the library leaves the handle in place, or a second
    // close would pass on a stale one.
    EXPECT_EQ(entry.NxUsbHandle, nullptr) << "library keeps handle: " << keepsHandle;
    ASSERT_EQ(CallNames(*NxUsb), std::vector<std::string>{"SV_CloseDevice"});
    EXPECT_EQ(NxUsb->Calls[0].Address, reinterpret_cast<std::uintptr_t>(&entry.NxUsbHandle));
    EXPECT_EQ(NxUsb->Calls[0].Handle, handle);
  }
}

// FTDI reads: polling the receive queue.
class FtdiReadTest : public ChannelKindTest {
 protected:
  // The base has to run first, since opening the entry needs the libraries loaded and the control
  // blocks cleared.
  void SetUp() override {
    ChannelKindTest::SetUp();
    OpenQuietly(Entry);
  }
  // The reverse order of SetUp: the entry is closed while its library is still loaded.
  void TearDown() override {
    DeviceClose(Entry);
    ChannelKindTest::TearDown();
  }
  TDevEntry Entry{"77", 1, dkFtdi};
};

// Nothing arrives: only status polls, each followed by a 1 ms pause, until
// more than the time-out has passed since the read began.
void ExpectTimedOut(const FakeDriverControl& fake, Clock::time_point before,
                    Clock::time_point after, std::uint32_t timeoutMs) {
  // A lower bound only, since a busy machine can make the read take longer but never shorter than
  // the time-out.
  EXPECT_GE(after - before, milliseconds(timeoutMs));
  const std::vector<std::string> names = CallNames(fake);
  ASSERT_GE(names.size(), 2u);
  // Polls stand at even positions and pauses at odd ones. An FT_Read anywhere would break the
  // pattern, so this also shows that nothing was read.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], i % 2 == 0 ? "FT_GetStatus" : "Sleep") << i;
  }
  EXPECT_EQ(names.back(), "Sleep");
}

TEST_F(FtdiReadTest, NothingArrivingTimesOutWithTheBufferZeroed) {
  constexpr std::uint32_t TimeoutMs = 100;
  // Eight bytes longer than the read asks for, so the checks can tell zeroing the requested 40
  // bytes from writing past them.
  std::vector<std::uint8_t> buffer(48, 0xAA);
  const auto before = Clock::now();
  EXPECT_EQ(DeviceRead(Entry, buffer.data(), 40, TimeoutMs), 0);
  const auto after = Clock::now();

  ExpectTimedOut(*Ftdi, before, after, TimeoutMs);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 40),
            std::vector<std::uint8_t>(40, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 40, buffer.end()),
            std::vector<std::uint8_t>(8, 0xAA));
}

TEST_F(FtdiReadTest, TimeOutHoldsAcrossTheWrapOfTheTickCounter) {
  // From 0xFFFFFFEC, 100 ms later the counter stands at 0x50. The unsigned difference of the two
  // is still 100, whereas comparing against the sum would make the deadline look long past and end
  // the read at once.
  constexpr std::uint32_t TimeoutMs = 100;
  // The counter now stands 20 ms before its wrap, so the deadline lies past it.
  SetTickOffsetForTesting(0u - GetTickCount32() - 20u);
  // Confirms that the offset took effect, because without it the counter would not wrap and the
  // test would prove nothing.
  ASSERT_GT(GetTickCount32(), 0xFFFFFF00u);
  std::uint8_t buffer[16];
  const auto before = Clock::now();
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, TimeoutMs), 0);
  const auto after = Clock::now();
  ExpectTimedOut(*Ftdi, before, after, TimeoutMs);
}

// Splits 30 queued bytes over two reads: the first takes the 14 it asks for, the second finds the
// 16 left.
TEST_F(FtdiReadTest, TakesAtMostMaxBytesAndLeavesTheRestQueued) {
  const auto sent = Pattern(30);
  QueueIncoming(*Ftdi, sent);
  std::uint8_t buffer[1024];

  ASSERT_EQ(DeviceRead(Entry, buffer, 14, 1000), 14);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 14),
            std::vector<std::uint8_t>(sent.begin(), sent.begin() + 14));
  // Enough is there at once: no waiting for more.
  EXPECT_EQ(CallNames(*Ftdi), (std::vector<std::string>{"FT_GetStatus", "FT_Read"}));
  // The driver is asked for the 14 bytes wanted, not for the 30 waiting, which is what leaves the
  // rest in its queue.
  EXPECT_EQ(CallsNamed(*Ftdi, "FT_Read")[0]->Args[0], 14u);

  // Empties only the log; the bytes still queued stay for the next read.
  ClearLog(*Ftdi);
  ASSERT_EQ(DeviceRead(Entry, buffer, 1024, 1000), 16);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 16),
            std::vector<std::uint8_t>(sent.begin() + 14, sent.end()));
  // Now the queue is the smaller side, so 16 is asked for and not 1024. The driver then has no
  // reason to wait for bytes that are not there.
  EXPECT_EQ(CallsNamed(*Ftdi, "FT_Read")[0]->Args[0], 16u);
}

// A reply in pieces, as the chip hands them over at each run-out of its
// latency timer: the read gathers while the pauses stay within the timer
// plus a margin, and reads once.
TEST_F(FtdiReadTest, GathersPiecesUntilTheLineIsQuietThenReadsOnce) {
  const auto sent = Pattern(12);
  std::memcpy(Ftdi->Incoming, sent.data(), sent.size());
  // All 12 bytes are in place from the start, but the Arrivals entries decide at which poll how
  // many of them show: 4 and then 8.
  Ftdi->IncomingCount = 12;
  Ftdi->Arrivals[0] = {3, 4};   // the first bytes show at the third poll
  Ftdi->Arrivals[1] = {15, 8};  // the rest a chip timer later
  Ftdi->ArrivalCount = 2;
  std::vector<std::uint8_t> buffer(120, 0xAA);

  ASSERT_EQ(DeviceRead(Entry, buffer.data(), 100, 1000), 12);

  // A read for each piece would give two calls here.
  ASSERT_EQ(CallsNamed(*Ftdi, "FT_Read").size(), 1u);
  const auto* read = CallsNamed(*Ftdi, "FT_Read")[0];
  EXPECT_EQ(read->Args[0], 12u);
  const auto statuses = CallsNamed(*Ftdi, "FT_GetStatus");
  // The second piece shows at the fifteenth poll, so the read must still have been polling then.
  ASSERT_GE(statuses.size(), 15u);
  // Index 14 is the fifteenth poll, the first to report all 12 bytes. The quiet time is measured
  // from there to the FT_Read.
  EXPECT_EQ(statuses[14]->Args[0], 12u);
  // Whole only once nothing more has come for longer than a pause within a reply.
  EXPECT_GE(read->TimeNs - statuses[14]->TimeNs, ReplyQuietMs(ChipDefaultLatencyMs) * NsPerMs);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 12), sent);
  // The buffer is 120 bytes and the read asks for 100: 12 received, 88 zeroed, and the last 20
  // untouched.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 12, buffer.begin() + 100),
            std::vector<std::uint8_t>(88, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 100, buffer.end()),
            std::vector<std::uint8_t>(20, 0xAA));
}

// The counterpart of the test above: a long gap means that the reply is over, even though more
// bytes follow later.
TEST_F(FtdiReadTest, APauseLongerThanTheChipTimerEndsTheReplyAndLeavesTheRestQueued) {
  const auto sent = Pattern(12);
  std::memcpy(Ftdi->Incoming, sent.data(), sent.size());
  Ftdi->IncomingCount = 12;
  // The first 4 bytes show at once, the other 8 only 59 polls later, and each poll is followed by
  // a pause of 1 ms.
  Ftdi->Arrivals[0] = {1, 4};
  Ftdi->Arrivals[1] = {60, 8};  // far past the quiet time
  Ftdi->ArrivalCount = 2;
  std::uint8_t buffer[100];

  ASSERT_EQ(DeviceRead(Entry, buffer, 100, 1000), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4),
            std::vector<std::uint8_t>(sent.begin(), sent.begin() + 4));
  // The late bytes are not lost. This read starts with an empty queue, waits within its own
  // time-out and returns them as a reply of their own.
  ASSERT_EQ(DeviceRead(Entry, buffer, 100, 1000), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8),
            std::vector<std::uint8_t>(sent.begin() + 4, sent.end()));
}

TEST_F(FtdiReadTest, FailedDriverReadGivesZero) {
  QueueIncoming(*Ftdi, Pattern(8));
  Ftdi->ReadStatus = 4;
  std::uint8_t buffer[32];
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 1000), 0);
  // The failed driver read is not tried again, although its 8 bytes had been reported as waiting.
  EXPECT_EQ(CallsNamed(*Ftdi, "FT_Read").size(), 1u);
}

TEST_F(FtdiReadTest, NeverReportsMoreThanItAskedFor) {
  QueueIncoming(*Ftdi, Pattern(3));
  Ftdi->ReadCountExtra = 500;  // a faulty driver's count
  std::uint8_t buffer[8];
  // The read asks the driver for the 3 bytes queued, so a reported 503 is cut to 3 and not to the
  // 8 that the buffer could hold.
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 1000), 3);
}

// NXUSB reads: one library call, which does its own waiting.
class NxUsbReadTest : public ChannelKindTest {
 protected:
  // As for FTDI, the libraries have to be loaded before the entry is opened, and the entry closed
  // before they are unloaded.
  void SetUp() override {
    ChannelKindTest::SetUp();
    OpenQuietly(Entry);
  }
  void TearDown() override {
    DeviceClose(Entry);
    ChannelKindTest::TearDown();
  }
  TDevEntry Entry{"77", 1, dkNxUsb};
};

TEST_F(NxUsbReadTest, OneCallThatLeavesTheBufferTailAsItWas) {
  const auto sent = Pattern(5);
  // Zero is included to show that no time-out value, however short, skips the call or adds a poll
  // or a pause around it.
  for (const std::uint32_t timeoutMs : {0u, 100u, 2000u}) {
    // The three counters are set back together so that each round starts with an empty queue and
    // the pattern is again the first thing in it.
    NxUsb->IncomingCount = NxUsb->ReadyCount = NxUsb->ConsumedCount = 0;
    QueueIncoming(*NxUsb, sent);
    ClearLog(*NxUsb);
    std::vector<std::uint8_t> buffer(64, 0xAA);

    ASSERT_EQ(DeviceRead(Entry, buffer.data(), 48, timeoutMs), 5) << timeoutMs;

    ASSERT_EQ(CallNames(*NxUsb), std::vector<std::string>{"SV_ReadNotTimeOut"});
    const FakeCall& read = NxUsb->Calls[0];
    EXPECT_EQ(read.Handle, reinterpret_cast<std::uintptr_t>(Entry.NxUsbHandle));
    // The full size wanted is passed on, since this library is not asked first how much is
    // waiting.
    EXPECT_EQ(read.Args[0], 48u) << "maxBytes";
    // The count is zero on entry, so a call that does not set it reads as nothing received.
    EXPECT_EQ(read.Args[1], 0u) << "read count preset";
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5), sent);
    // The 59 bytes after the 5 received keep their filling. Callers must go by the returned count,
    // as this path does not zero the rest the way the FTDI one does.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 5, buffer.end()),
              std::vector<std::uint8_t>(59, 0xAA));
  }
}

TEST_F(NxUsbReadTest, NothingArrivingGivesZeroAndAnUntouchedBuffer) {
  std::vector<std::uint8_t> buffer(16, 0xAA);
  EXPECT_EQ(DeviceRead(Entry, buffer.data(), 16, 500), 0);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xAA));
  EXPECT_EQ(CallNames(*NxUsb), std::vector<std::string>{"SV_ReadNotTimeOut"});
}

TEST_F(NxUsbReadTest, NeverReportsMoreThanMaxBytes) {
  QueueIncoming(*NxUsb, Pattern(3));
  NxUsb->ReadCountExtra = 500;  // a faulty driver's count
  std::uint8_t buffer[16];
  // The driver reports 503 and was asked for 16, so the result is cut to 16. The FTDI test gives 3
  // because there the request itself was only 3.
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 500), 16);
}

// With the tables emptied, every operation fails without touching anything.
TEST(ChannelWithoutLibraries, EveryOperationFailsQuietly) {
  // There is no fixture here, as its SetUp would load the libraries again. The unload makes the
  // test independent of whichever ran before it.
  UnloadDriverApisForTesting();
  ASSERT_FALSE(FtdiAvailable());
  ASSERT_FALSE(NxUsbAvailable());
  for (const DriverKind kind : {dkFtdi, dkNxUsb}) {
    TDevEntry entry("77", 1, kind);
    std::vector<std::uint8_t> buffer(32, 0xAA);
    std::uint32_t written = 0;
    EXPECT_FALSE(DeviceOpen(entry));
    EXPECT_FALSE(DeviceWrite(entry, buffer.data(), 10));
    EXPECT_FALSE(DeviceWriteChunk(entry, buffer.data(), 10, written));
    EXPECT_EQ(DeviceRead(entry, buffer.data(), 16, 20), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0xAA));
    // Closing without a library has to be harmless too, because callers may close an entry whose
    // open failed.
    DeviceClose(entry);
    EXPECT_EQ(entry.FtdiHandle, nullptr);
    EXPECT_EQ(entry.NxUsbHandle, nullptr);
  }
}

}  // namespace

// The libraries are looked for beside the executable, which needs the
// application object.
int main(int argc, char** argv) {
  // Has to live until the last test is done, since every SetUp loads the libraries anew.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
