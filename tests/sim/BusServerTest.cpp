// SPDX-License-Identifier: Apache-2.0
// The nxdevsim server as a whole: its control commands, its state folder
// across restarts, its device-change announcements and many devices at once.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/sim/EmulatorFixture.h"

namespace {

using namespace nxfw::testkit;
using std::chrono::milliseconds;

// Drives the simulator from outside: control commands go through bus.run and its wrappers, device
// traffic through the links that open returns. Results are read back from command output, flash
// dumps and the server log. The BusServer tests use the bus their fixture provides, while the
// BusAnnouncements tests start their own, one of them with a listener already bound to the session
// socket. Written data comes from a seeded 512-byte pattern, so that it can be recognised in a
// dump.
std::vector<uint8_t> part(uint8_t seed) {
  std::vector<uint8_t> v(512);
  for (size_t i = 0; i < v.size(); ++i) {
    // Wraps at 256: with seed 7, index 83 gives 7 + 249 = 256, stored as 0. Two seeds differ at
    // every position, so one device's data cannot pass for another's.
    v[i] = static_cast<uint8_t>(seed + i * 3);
  }
  return v;
}

using BusServer = EmulatorTest;

TEST_F(BusServer, StateSurvivesARestart) {
  ASSERT_TRUE(plug(Driver::Ftdi, "800",
                   {"--mode", "bootloader", "--firmware", "NXSV-10.71;", "--fault", "latency=2"}));
  ASSERT_TRUE(plug(Driver::NxUsb, "801", {"--code", "0x2A"}));
  ASSERT_TRUE(plug(Driver::Ftdi, "802"));
  {
    // The inner block closes both links before the unplug and the restart.
    auto link = open(Driver::Ftdi, "800");
    ASSERT_TRUE(link);
    ASSERT_EQ(
        replyHeader(link->exchange(loaderRequest(kWritePartEx, 20, 0x30000, part(7)), 14)).code,
        kDone);
    auto fw = open(Driver::NxUsb, "801", 0x2A);
    ASSERT_TRUE(fw);
    ASSERT_EQ(fw->exchange(textBytes("START_BOOT_LOADER"), 7), textBytes("STARTED"));
  }
  ASSERT_TRUE(bus.unplug("802"));
  // Taken after the unplug, so the comparison below also covers the absence of 802.
  auto listBefore = bus.run({"list"}).out;
  auto flashBefore = bus.dumpFlash("800");
  ASSERT_TRUE(flashBefore);

  ASSERT_TRUE(bus.stop());
  // A failure here shows that the old server is gone, so the answers below come from a new one
  // that had to load its state.
  EXPECT_NE(bus.run({"list"}).exitCode, 0);
  ASSERT_TRUE(bus.start()) << bus.serverLog();

  EXPECT_EQ(bus.run({"list"}).out, listBefore);
  EXPECT_EQ(bus.dumpFlash("800"), flashBefore);
  auto link = open(Driver::Ftdi, "800");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->exchange(kReadFirmwareVersionBytes, 26).size(), 26u);
  // The pending switch to the bootloader survived as well.
  ASSERT_TRUE(bus.replug("801"));
  EXPECT_EQ(bus.deviceInfo("801")["mode"], "bootloader");
  uint32_t status = 0;
  EXPECT_FALSE(open(Driver::Ftdi, "802", 0, &status)) << "still unplugged";
}

TEST_F(BusServer, ASecondServerOnTheSameStateOrSocketIsRefused) {
  // Each half shares one thing with the running server, here the socket and below the state
  // folder, so each refusal has a single cause.
  auto sameSocket = bus.run({"serve", "--state", bus.workDir() + "/other"});
  EXPECT_NE(sameSocket.exitCode, 0);
  EXPECT_NE(sameSocket.err.find("already"), std::string::npos) << sameSocket.err;

  auto sameState =
      bus.run({"--socket", bus.workDir() + "/other.sock", "serve", "--state", bus.stateDir()});
  EXPECT_NE(sameState.exitCode, 0);
  EXPECT_NE(sameState.err.find("in use"), std::string::npos) << sameState.err;
}

TEST_F(BusServer, ADamagedDeviceFolderIsReportedAndSkipped) {
  ASSERT_TRUE(plug(Driver::Ftdi, "810"));
  ASSERT_TRUE(plug(Driver::Ftdi, "811"));
  ASSERT_TRUE(bus.stop());
  const auto conf = std::filesystem::path(bus.stateDir()) / "devices" / "2" / "device.conf";
  ASSERT_TRUE(std::filesystem::exists(conf));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the server starts and reads it.
  std::ofstream(conf, std::ios::trunc) << "serial=811\nmode=sideways\n";
  ASSERT_TRUE(bus.start()) << bus.serverLog();
  EXPECT_FALSE(bus.deviceInfo("810").empty());
  EXPECT_TRUE(bus.deviceInfo("811").empty());
  EXPECT_NE(bus.serverLog().find("mode"), std::string::npos) << bus.serverLog();
}

struct BadCommand {
  std::vector<std::string> args;
  // 2 for a command line that is wrong in itself, 1 for a well-formed command that cannot be
  // carried out, such as unplugging an unknown serial.
  int exitCode;
  const char* says;
};

TEST_F(BusServer, BadCommandsGetAMessageAndAFailingExitCode) {
  ASSERT_TRUE(plug(Driver::Ftdi, "820"));
  // 0x1FFFFFFFF needs 33 bits and must be refused, not cut down to 32.
  const std::vector<BadCommand> cases = {
      {{}, 2, "Usage"},
      {{"explode"}, 2, "unknown command"},
      {{"plug"}, 2, "--serial"},
      {{"plug", "--serial", "1", "--kind", "usb3"}, 2, "--kind"},
      {{"plug", "--serial", "1", "--mode"}, 2, "needs a value"},
      {{"plug", "--serial", "1", "--bogus", "x"}, 2, "unknown option"},
      {{"plug", "--serial", "1", "--processor", "0x1FFFFFFFF"}, 2, "--processor"},
      {{"plug", "--serial", "1234567890123456"}, 2, "serial"},
      {{"plug", "--serial", "1", "--fault", "drop@x"}, 2, "drop@x"},
      {{"plug", "--serial", "820"}, 1, "already plugged"},
      {{"unplug"}, 2, "serial"},
      {{"unplug", "999"}, 1, "no device"},
      {{"unplug", "820", "extra"}, 2, "extra"},
      {{"replug", "820", "--after", "soon"}, 2, "--after"},
      {{"dump-flash", "820"}, 2, "--out"},
      {{"dump-flash", "999", "--out", "/dev/null"}, 1, "no device"},
      {{"fault", "999"}, 1, "no device"},
      {{"list", "all"}, 2, "all"},
      {{"serve"}, 2, "--state"},
  };
  for (const auto& c : cases) {
    auto r = bus.run(c.args);
    std::string line;
    for (const auto& a : c.args) {
      line += a + " ";
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
  }
  // Several cases plug serial 1 with one bad option; a device created before all options were
  // checked would raise the count above the one for 820.
  EXPECT_EQ(bus.listDevices().size(), 1u) << "no bad command changed the bus";
  auto noServer = bus.run({"--socket", bus.workDir() + "/nobody.sock", "list"});
  EXPECT_EQ(noServer.exitCode, 1);
  EXPECT_NE(noServer.err.find("no server"), std::string::npos) << noServer.err;
}

TEST_F(BusServer, DumpFlashCanWriteToStandardOutput) {
  ASSERT_TRUE(plug(Driver::Ftdi, "830", {"--processor", "0x0001BC40"}));
  auto r = bus.run({"dump-flash", "830", "--out", "-"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.size(), 0x10000u);
  auto viaFile = bus.dumpFlash("830");
  ASSERT_TRUE(viaFile);
  // Equality with the file dump also shows that nothing but flash bytes went to standard output.
  EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), *viaFile);
}

// A listener in place of the application's session socket.
class SessionListener {
 public:
  explicit SessionListener(const std::string& path) {
    // Close-on-exec keeps the listening descriptor out of programs the test starts.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed and its last path byte is never written, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // Once listening, connections queue in the backlog until next() accepts them, so an
    // announcement may arrive before the test waits for it.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          ::listen(fd_, 16) == 0;
  }
  ~SessionListener() { ::close(fd_); }
  bool ok() const { return ok_; }

  // The next connection's whole text, or nullopt when none comes in time.
  std::optional<std::string> next(milliseconds bound = std::chrono::seconds(10)) {
    pollfd p{fd_, POLLIN, 0};
    // 0 is a timeout and -1 an error; both end as nullopt.
    if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) {
      return std::nullopt;
    }
    int c = ::accept(fd_, nullptr, nullptr);
    std::string text;
    char buf[256];
    ssize_t n;
    // One connection carries one announcement: pieces are gathered until the sender closes, which
    // recv reports as 0, or an error gives -1.
    while ((n = ::recv(c, buf, sizeof(buf), 0)) > 0) {
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(c);
    return text;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST(BusAnnouncements, EveryPlugInAndRemovalReachesTheSessionSocket) {
  SimBus::Options options;
  SimBus probe;  // only for a private folder
  options.sessionSocket = probe.workDir() + "/app.session";
  SessionListener app(options.sessionSocket);
  ASSERT_TRUE(app.ok());
  SimBus bus(options);
  ASSERT_TRUE(bus.start()) << bus.serverLog();

  ASSERT_TRUE(bus.plug({"--serial", "900"}));
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  ASSERT_TRUE(bus.unplug("900"));
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  ASSERT_TRUE(bus.replug("900"));
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  ASSERT_TRUE(bus.replug("900"));  // away and back: two changes
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  // Held away for a while by the client, then back: two changes as well.
  EXPECT_EQ(bus.run({"replug", "900", "--after", "200"}).exitCode, 0);
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  EXPECT_EQ(app.next(), "devnodes-changed\n");
  EXPECT_EQ(bus.deviceInfo("900")["state"], "plugged");
  // Commands that change no device node say nothing.
  ASSERT_TRUE(bus.setFaults("900", {"latency=1"}));
  bus.run({"list"});
  // Silence here also shows that no earlier change was announced too often, as a surplus
  // connection would still be waiting in the queue.
  EXPECT_FALSE(app.next(milliseconds(300)));
}

TEST(BusAnnouncements, NobodyListeningIsNoError) {
  SimBus bus;  // its session path has no listener
  ASSERT_TRUE(bus.start()) << bus.serverLog();
  EXPECT_TRUE(bus.plug({"--serial", "901"}));
  EXPECT_TRUE(bus.unplug("901"));
}

TEST_F(BusServer, ServesSixteenDevicesAtOnce) {
  constexpr int kDevices = 16;
  for (int i = 0; i < kDevices; ++i) {
    const Driver d = i % 2 == 0 ? Driver::Ftdi : Driver::NxUsb;
    ASSERT_TRUE(plug(d, std::to_string(1000 + i), {"--mode", "bootloader"}));
  }
  std::vector<std::unique_ptr<DeviceLink>> links;
  for (int i = 0; i < kDevices; ++i) {
    links.push_back(open(i % 2 == 0 ? Driver::Ftdi : Driver::NxUsb, std::to_string(1000 + i)));
    ASSERT_TRUE(links.back()) << i;
  }
  // Each thread touches only its own element and the vector never grows, so no lock is needed.
  std::vector<int> failures(kDevices, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    // i is copied because the loop moves on; the rest is used by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, i] {
      DeviceLink& link = *links[i];
      for (uint32_t p = 0; p < 8; ++p) {
        // Parts 0 to 7 cover 0x30000 to 0x30FFF. The devices share these addresses, so only the
        // seed tells their data apart.
        const uint32_t at = 0x30000 + p * 512;
        auto reply =
            link.exchange(loaderRequest(kWritePartEx, 20, at, part(static_cast<uint8_t>(i))), 14);
        // An accepted write is answered without data, by kDone with the same 20 and address as the
        // request.
        if (reply != loaderRequest(kDone, 20, at)) {
          ++failures[i];
        }
        // This reply has another length than the write's, so an answer mixed up between the two
        // would show.
        if (link.exchange(kReadProcessorIdBytes, 18).size() != 18) {
          ++failures[i];
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (int i = 0; i < kDevices; ++i) {
    EXPECT_EQ(failures[i], 0) << "device " << i;
    auto flash = bus.dumpFlash(std::to_string(1000 + i));
    ASSERT_TRUE(flash);
    auto data = part(static_cast<uint8_t>(i));
    for (uint32_t p = 0; p < 8; ++p) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), flash->begin() + 0x30000 + p * 512))
          << "device " << i << " part " << p;
    }
  }
}

}  // namespace
