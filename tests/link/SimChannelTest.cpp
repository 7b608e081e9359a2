// SPDX-License-Identifier: Apache-2.0
// The device channel against the emulator: the stand-in driver libraries,
// found through the system's normal search, talking to emulated devices.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/DeviceChannel.h"
#include "link/DriverApi.h"
#include "tests/sim/LoaderBytes.h"
#include "tests/sim/SimBus.h"

namespace {

using nxfw::testkit::SimBus;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t DeviceCode = 0x2A5C;

// The processor id reply of a device in bootloader mode: 18 bytes.
const Bytes ProcessorReply =
    nxfw::testkit::loaderRequest(nxfw::testkit::kDone, 10, 0, Bytes{0x37, 0x3F, 0x01, 0x26});

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::canonical(info.dli_fname).parent_path();
}

// strlen leaves out the terminator, so withZero adds it back: the firmware's reply is expected
// with a closing zero, while the request is sent without one.
Bytes Text(const char* text, bool withZero) {
  Bytes bytes(text, text + std::strlen(text));
  if (withZero) {
    bytes.push_back(0);
  }
  return bytes;
}

class SimChannelTest : public ::testing::TestWithParam<DriverKind> {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(Bus.start()) << Bus.serverLog();
    ASSERT_NE(LoadFtdiApi(), nullptr);
    ASSERT_NE(LoadNxUsbApi(), nullptr);
    const auto standIns = std::filesystem::canonical(SimBus::libraryDir());
    // One entry point per library is enough to tell where the whole library was loaded from. Both
    // sides are canonical paths, so a symbolic link in either does not matter. Without this check
    // an installed driver could be tested by mistake.
    ASSERT_EQ(ModuleFolder(reinterpret_cast<const void*>(FtdiApi.FT_Close)), standIns);
    ASSERT_EQ(ModuleFolder(reinterpret_cast<const void*>(NxUsbApi.SV_Purge)), standIns);
  }

  // Runs before the fixture, and Bus with it, is destroyed.
  void TearDown() override { UnloadDriverApisForTesting(); }

  bool Plug(const std::string& serial, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--serial", serial, "--kind",
                                     GetParam() == dkFtdi ? "ftdi" : "nxusb"};
    // Only the NXUSB device is plugged with a code; it goes out in decimal, 0x2A5C as 10844, and
    // must match the code given to TDevEntry.
    if (GetParam() == dkNxUsb) {
      args.insert(args.end(), {"--code", std::to_string(DeviceCode)});
    }
    args.insert(args.end(), options.begin(), options.end());
    return Bus.plug(args);
  }

  static void* Handle(const TDevEntry& entry) {
    return entry.Kind == dkFtdi ? entry.FtdiHandle : entry.NxUsbHandle;
  }

  // Reads until `count` bytes came or a read came back empty.
  static Bytes ReadReply(TDevEntry& entry, std::size_t count) {
    // Each pass offers the whole buffer, not just what is missing, so the reply may come out
    // longer than `count`. Callers compare it with the exact bytes, which makes surplus bytes fail
    // the test.
    Bytes reply;
    std::uint8_t buffer[1024];
    while (reply.size() < count) {
      const std::int32_t read = DeviceRead(entry, buffer, sizeof buffer, 1000);
      if (read <= 0) {
        break;
      }
      reply.insert(reply.end(), buffer, buffer + read);
    }
    return reply;
  }

  SimBus Bus;
};

TEST_P(SimChannelTest, ExchangesAFirmwareTextCommand) {
  ASSERT_TRUE(Plug("4101", {"--firmware", "NXSV-10.71;"}));
  TDevEntry entry("4101", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  ASSERT_NE(Handle(entry), nullptr);

  const Bytes request = Text("FL_READ_VERSION$", false);
  ASSERT_TRUE(DeviceWrite(entry, request.data(), static_cast<std::uint32_t>(request.size())));
  // The 0xAA filling exposes a byte that is reported as read but was not written. The expected
  // reply is 12 bytes: 11 characters and the zero.
  Bytes buffer(100, 0xAA);
  const std::int32_t read = DeviceRead(entry, buffer.data(), 100, 2000);
  // A negative result must not reach resize, where it would become a huge unsigned size.
  buffer.resize(read > 0 ? read : 0);
  EXPECT_EQ(buffer, Text("NXSV-10.71;", true));

  DeviceClose(entry);
  EXPECT_EQ(Handle(entry), nullptr);
  DeviceClose(entry);  // closing twice is harmless
  EXPECT_EQ(Handle(entry), nullptr);
}

TEST_P(SimChannelTest, ALongPacketGoesOutWholeInChunks) {
  ASSERT_TRUE(Plug("4102", {"--mode", "bootloader"}));
  TDevEntry entry("4102", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  using namespace nxfw::testkit;

  const Bytes erase = loaderRequest(kEraseSectorEx, 12, 0xC000);
  ASSERT_TRUE(DeviceWrite(entry, erase.data(), static_cast<std::uint32_t>(erase.size())));
  EXPECT_EQ(ReadReply(entry, 14), loaderRequest(kDone, 12, 0xC000));

  Bytes part(512);
  for (std::size_t i = 0; i < part.size(); ++i) {
    // Since 7 is odd, the pattern (3, 10, 17, ...) passes through all 256 byte values before it
    // repeats, so a stretch lost or moved shows up unless the shift is a multiple of 256.
    part[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  const Bytes write = loaderRequest(kWritePartEx, 12, 0xC000, part);
  // 14 bytes of framing and 512 of data; a reply without data is those 14 bytes alone.
  ASSERT_EQ(write.size(), 526u);
  ASSERT_TRUE(DeviceWrite(entry, write.data(), 526));
  EXPECT_EQ(ReadReply(entry, 14), loaderRequest(kDone, 12, 0xC000));
  DeviceClose(entry);

  // Reads the emulator's own flash, so the test rests on what arrived and not only on the
  // acknowledgement.
  const auto flash = Bus.dumpFlash("4102");
  ASSERT_TRUE(flash);
  ASSERT_GE(flash->size(), 0xC000u + 512);
  EXPECT_EQ(Bytes(flash->begin() + 0xC000, flash->begin() + 0xC000 + 512), part);
}

TEST_P(SimChannelTest, ReadTakesAtMostMaxBytesAndLeavesTheRest) {
  ASSERT_TRUE(Plug("4103", {"--mode", "bootloader"}));
  TDevEntry entry("4103", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  const Bytes& request = nxfw::testkit::kReadProcessorIdBytes;
  ASSERT_TRUE(DeviceWrite(entry, request.data(), static_cast<std::uint32_t>(request.size())));

  std::uint8_t buffer[32];
  std::memset(buffer, 0xAA, sizeof buffer);
  // 14 of the 18 reply bytes are asked for. The byte after them must keep its 0xAA, and the other
  // 4 must still be there for the next read.
  ASSERT_EQ(DeviceRead(entry, buffer, 14, 1000), 14);
  Bytes reply(buffer, buffer + 14);
  EXPECT_EQ(buffer[14], 0xAA);
  const Bytes rest = ReadReply(entry, 4);
  reply.insert(reply.end(), rest.begin(), rest.end());
  EXPECT_EQ(reply, ProcessorReply);
  DeviceClose(entry);
}

TEST_P(SimChannelTest, ASplitReplyComesBackCutShort) {
  ASSERT_TRUE(Plug("4104", {"--mode", "bootloader", "--fault", "split=5:150"}));
  TDevEntry entry("4104", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  const Bytes& request = nxfw::testkit::kReadProcessorIdBytes;
  ASSERT_TRUE(DeviceWrite(entry, request.data(), static_cast<std::uint32_t>(request.size())));

  std::uint8_t buffer[1024];
  const std::int32_t first = DeviceRead(entry, buffer, sizeof buffer, 1000);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 18) << "one read does not wait for the whole reply";
  Bytes reply(buffer, buffer + (first > 0 ? first : 0));
  // Asks for what the first read left: after 5 bytes, for example, 13 more.
  const Bytes rest = ReadReply(entry, 18 - reply.size());
  reply.insert(reply.end(), rest.begin(), rest.end());
  EXPECT_EQ(reply, ProcessorReply);
  DeviceClose(entry);
}

TEST_P(SimChannelTest, SilenceReadsAsNothing) {
  ASSERT_TRUE(Plug("4105", {"--mode", "bootloader"}));
  TDevEntry entry("4105", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  Bytes buffer(80, 0xAA);
  const auto before = Clock::now();
  EXPECT_EQ(DeviceRead(entry, buffer.data(), 64, 100), 0);
  const auto after = Clock::now();
  // The two kinds differ on silence. FTDI waits out the full 100 ms and zeroes the 64 bytes asked
  // for, leaving the 16 behind them alone; NXUSB leaves the whole buffer as it was, and its
  // waiting time is not checked.
  if (GetParam() == dkFtdi) {
    EXPECT_GE(after - before, std::chrono::milliseconds(100));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 64), Bytes(64, 0));
    EXPECT_EQ(Bytes(buffer.begin() + 64, buffer.end()), Bytes(16, 0xAA));
  } else {
    EXPECT_EQ(buffer, Bytes(80, 0xAA));
  }
  DeviceClose(entry);
}

TEST_P(SimChannelTest, AnUnpluggedDeviceFailsWritesAndReads) {
  ASSERT_TRUE(Plug("4106", {"--mode", "bootloader"}));
  TDevEntry entry("4106", DeviceCode, GetParam());
  ASSERT_TRUE(DeviceOpen(entry));
  ASSERT_TRUE(Bus.unplug("4106"));

  const Bytes& request = nxfw::testkit::kReadProcessorIdBytes;
  EXPECT_FALSE(DeviceWrite(entry, request.data(), static_cast<std::uint32_t>(request.size())));
  std::uint8_t buffer[64];
  // A lost device reads as 0, the same as silence; only the failed write tells the two apart.
  EXPECT_EQ(DeviceRead(entry, buffer, sizeof buffer, 50), 0);
  DeviceClose(entry);
  EXPECT_EQ(Handle(entry), nullptr);
}

TEST_P(SimChannelTest, ARefusedOrUnknownDeviceDoesNotOpen) {
  ASSERT_TRUE(Plug("4107", {"--fault", "open-refused"}));
  // 4107 is plugged in but refuses to open, 4999 was never plugged in; both must leave the handle
  // null.
  for (const char* serial : {"4107", "4999"}) {
    TDevEntry entry(serial, DeviceCode, GetParam());
    EXPECT_FALSE(DeviceOpen(entry)) << serial;
    EXPECT_EQ(Handle(entry), nullptr) << serial;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SimChannelTest, ::testing::Values(dkFtdi, dkNxUsb),
                         [](const auto& info) {
                           return std::string(info.param == dkFtdi ? "Ftdi" : "NxUsb");
                         });

}  // namespace

// The stand-ins are found through the normal search. LD_LIBRARY_PATH is read
// only when a process starts, so a run without it starts over with it set.
int main(int argc, char** argv) {
  const std::string standIns = SimBus::libraryDir();
  const char* searchPath = std::getenv("LD_LIBRARY_PATH");
  // The restarted process finds the folder in its path here and goes on, so the restart happens
  // once.
  if (searchPath == nullptr || std::string(searchPath).find(standIns) == std::string::npos) {
    std::string path = standIns;
    if (searchPath != nullptr && *searchPath != '\0') {
      path += ":" + std::string(searchPath);
    }
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    // Comes before InitGoogleTest, which removes its flags from argv, so the new process gets them
    // all. execv returns only on failure.
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
