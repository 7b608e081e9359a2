// SPDX-License-Identifier: Apache-2.0
// FTDI devices that the kernel's serial driver holds: presented by the
// emulator as USB devices with a ttyUSB node in a umockdev testbed, and seen
// by a real program under umockdev's preload through libudev and the node,
// as the application sees them.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/sim/DriverLibraries.h"
#include "tests/sim/LoaderBytes.h"
#include "tests/sim/PreloadedProgram.h"
#include "tests/sim/SimBus.h"

namespace {

using namespace nxfw::testkit;

constexpr int kBound = 10000;  // ms a probe waits for what must come
constexpr int kQuiet = 300;    // ms a probe waits for what must not

std::string hexOf(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string hexOf(const std::string& text) {
  return hexOf(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string withZero(const std::string& text) {
  return text + std::string(1, '\0');
}

// "tty ttyUSB0 node=/dev/ttyUSB0 vendor=0403 ..." as name -> value; the
// device's name under "name".
std::map<std::string, std::string> fieldsOf(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  std::string word;
  in >> word >> fields["name"];
  while (in >> word) {
    const size_t eq = word.find('=');
    fields[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
  }
  return fields;
}

class KernelDevices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.start()) << bus.serverLog(); }

  void TearDown() override {
    if (HasFailure()) {
      std::ifstream err(bus.workDir() + "/probe.err");
      std::cerr << "server:\n" << bus.serverLog() << "probe:\n" << err.rdbuf() << '\n';
    }
  }

  bool plug(const std::string& serial, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--serial", serial, "--driver", "kernel"};
    args.insert(args.end(), more.begin(), more.end());
    return bus.plug(args);
  }

  std::string node(const std::string& serial) { return bus.deviceInfo(serial)["node"]; }

  std::unique_ptr<PreloadedProgram> probe() {
    auto p =
        std::make_unique<PreloadedProgram>(SimBus::buildDir() + "/tests/sim/sim_kernel_probe",
                                           bus.preloadEnvironment(), bus.workDir() + "/probe.err");
    EXPECT_TRUE(p->started());
    return p;
  }

  // Opens the node and sends the request; the answer to "read".
  std::string exchange(PreloadedProgram& p, const std::string& serial,
                       std::span<const uint8_t> request, size_t replyBytes, int ms = kBound) {
    if (p.ask("open " + node(serial)) != "ok") {
      return "cannot open";
    }
    p.ask("write " + hexOf(request));
    return p.ask("read " + std::to_string(replyBytes) + " " + std::to_string(ms));
  }

  std::map<std::string, std::string> listed(PreloadedProgram& p, const std::string& name) {
    for (const auto& line : p.askList("list")) {
      auto fields = fieldsOf(line);
      if (fields["name"] == name) {
        return fields;
      }
    }
    return {};
  }

  static SimBus::Options withKernelDevices() {
    SimBus::Options options;
    options.verbose = true;
    options.kernelDevices = true;
    return options;
  }

  SimBus bus{withKernelDevices()};
};

TEST_F(KernelDevices, AppearAsTtyDevicesOfAUsbSerialConverter) {
  ASSERT_TRUE(plug("K100"));
  const std::string unusual = "two w\xC3\xB6rds";
  ASSERT_TRUE(plug(unusual));
  auto row = bus.deviceInfo("K100");
  EXPECT_EQ(row["driver"], "kernel");
  EXPECT_EQ(row["port"], "1-1." + row["slot"]);
  EXPECT_EQ(row["node"], "/dev/ttyUSB0");
  EXPECT_EQ(row["state"], "plugged");

  auto p = probe();
  auto tty = listed(*p, "ttyUSB0");
  EXPECT_EQ(tty["node"], "/dev/ttyUSB0");
  EXPECT_EQ(tty["subsystem"], "tty");
  EXPECT_EQ(tty["vendor"], "0403");
  EXPECT_EQ(tty["model"], "6001");
  EXPECT_EQ(tty["serial"], hexOf("K100"));
  EXPECT_EQ(tty["product"], hexOf("Navrix"));
  EXPECT_EQ(tty["usb"], row["port"]);
  EXPECT_EQ(tty["devpath"], row["port"].substr(2));
  EXPECT_EQ(tty["usbdriver"], "usb");
  EXPECT_EQ(tty["interfacedriver"], "ftdi_sio");
  EXPECT_EQ(tty["portdriver"], "ftdi_sio");
  // Any serial text reaches the system as it is.
  auto other = listed(*p, "ttyUSB1");
  EXPECT_EQ(other["serial"], hexOf(unusual));
  EXPECT_EQ(other["node"], node(unusual));
}

TEST_F(KernelDevices, AnswerThroughTheNodeAsTheDeviceDoes) {
  ASSERT_TRUE(plug("K110", {"--firmware", "NXSV-10.71;"}));
  auto p = probe();
  ASSERT_EQ(p->ask("open " + node("K110")), "ok");
  EXPECT_EQ(p->ask("write " + hexOf("FL_READ_VERSION$")), "ok 16");
  // FIONREAD reaches the terminal through the node's ioctl handler.
  EXPECT_EQ(p->ask("waiting 12 " + std::to_string(kBound)), "ok 12");
  EXPECT_EQ(p->ask("read 12 " + std::to_string(kBound)), "ok " + hexOf(withZero("NXSV-10.71;")));
  EXPECT_EQ(p->ask("waiting 1 0"), "ok 0");
  EXPECT_EQ(p->ask("ioctl exclusive"), "ok");
  // The serial-line settings are answered as the converter's driver does.
  EXPECT_EQ(p->ask("ioctl serial"), "ok");
  EXPECT_EQ(p->ask("write " + hexOf("START_BOOT_LOADER")), "ok 17");
  EXPECT_EQ(p->ask("read 7 " + std::to_string(kBound)), "ok " + hexOf("STARTED"));
}

TEST_F(KernelDevices, KeepTheirSerialSettingsAndLatencyTimerAsTheirDriverDoes) {
  ASSERT_TRUE(plug("K115"));
  auto p = probe();
  const std::string at = node("K115");
  ASSERT_EQ(p->ask("open " + at), "ok");
  // The chip's own timer until someone changes it.
  EXPECT_EQ(p->ask("latency " + at), "ok 16");
  // An ordinary user may ask for low latency, and the attribute says 1 then.
  EXPECT_EQ(p->ask("low-latency on"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 1");
  // Not what only an administrator may change.
  EXPECT_EQ(p->ask("serial-change"), "error EPERM");
  // Off again brings the stored value back; a rule's value is kept in turn.
  EXPECT_EQ(p->ask("low-latency off"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 16");
  EXPECT_EQ(p->ask("set-latency " + at + " 4"), "ok");
  EXPECT_EQ(p->ask("low-latency on"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 1");
  EXPECT_EQ(p->ask("low-latency off"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 4");
  // The flag belongs to the port, not to one open: it outlives a reopen.
  EXPECT_EQ(p->ask("low-latency on"), "ok");
  EXPECT_EQ(p->ask("reopen"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 1");
}

TEST_F(KernelDevices, ADriverThatRefusesLowLatencyKeepsTheChipTimer) {
  ASSERT_TRUE(plug("K116", {"--fault", "no-low-latency"}));
  auto p = probe();
  const std::string at = node("K116");
  ASSERT_EQ(p->ask("open " + at), "ok");
  EXPECT_EQ(p->ask("low-latency on"), "error EINVAL");
  EXPECT_EQ(p->ask("latency " + at), "ok 16");
  // A rule's value still goes through.
  EXPECT_EQ(p->ask("set-latency " + at + " 1"), "ok");
  EXPECT_EQ(p->ask("latency " + at), "ok 1");
}

// The converter hands over what its buffer holds each time its latency timer
// runs out, and a full 62-byte packet at once; the line between device and
// chip takes its time at the device's rate. Only lower bounds, counted from
// the request: a loaded machine may make anything later, never sooner.
struct ChipTimingCase {
  const char* Name;
  std::vector<std::string> Plug;
  bool LowLatency;
  size_t VersionBytes;
  int64_t LastAfterRequestUs;  // the whole reply is in no sooner
};

class KernelChipTiming : public KernelDevices,
                         public ::testing::WithParamInterface<ChipTimingCase> {};

TEST_P(KernelChipTiming, RepliesComeAsTheChipReleasesThem) {
  const ChipTimingCase& c = GetParam();
  const std::string version = "NXSV-10.70 " + std::string(c.VersionBytes - 11, 'x');
  std::vector<std::string> more = {"--firmware", version};
  more.insert(more.end(), c.Plug.begin(), c.Plug.end());
  ASSERT_TRUE(plug("K150", more));
  auto p = probe();
  ASSERT_EQ(p->ask("open " + node("K150")), "ok");
  if (c.LowLatency) {
    ASSERT_EQ(p->ask("low-latency on"), "ok");
  }
  std::istringstream answer(p->ask("timed-exchange " + hexOf("FL_READ_VERSION$") + " " +
                                   std::to_string(version.size() + 1) + " " +
                                   std::to_string(kBound)));
  std::string ok;
  int64_t first = 0;
  int64_t last = 0;
  std::string bytes;
  answer >> ok >> first >> last >> bytes;
  ASSERT_EQ(ok, "ok");
  EXPECT_EQ(bytes, hexOf(withZero(version)));
  EXPECT_GE(last, c.LastAfterRequestUs);
}

INSTANTIATE_TEST_SUITE_P(
    Chip, KernelChipTiming,
    ::testing::Values(
        // 151 bytes: two full packets at once, the rest one timer later.
        ChipTimingCase{"LongReplyDefaultTimer", {}, false, 150, 15'900},
        ChipTimingCase{"LongReplyLowLatency", {}, true, 150, 990},
        // 12 bytes at 9600 baud take 12.5 ms on the line, at 115200 1.04 ms.
        ChipTimingCase{"SlowLineLowLatency", {"--baud", "9600"}, true, 11, 12'000},
        ChipTimingCase{"FastLineLowLatency", {"--baud", "115200"}, true, 11, 1'000}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(KernelDevices, PassEveryByteValueUnchangedBothWays) {
  std::string version = "NX\r\n\x03\x04\x11\x13\x1A\x7F\x80\xFF\n\rSV";
  ASSERT_TRUE(plug("K120", {"--firmware", version}));
  ASSERT_TRUE(plug("K121", {"--mode", "bootloader"}));
  auto p = probe();
  // The node is raw before the program sets anything: no echo, no line
  // editing, no CR/LF translation.
  ASSERT_EQ(p->ask("open " + node("K120")), "ok");
  EXPECT_EQ(p->ask("termios"), "raw");
  p->ask("write " + hexOf("FL_READ_VERSION$"));
  EXPECT_EQ(p->ask("read " + std::to_string(version.size() + 1) + " " + std::to_string(kBound)),
            "ok " + hexOf(withZero(version)));

  std::vector<uint8_t> part(512);
  for (size_t i = 0; i < part.size(); ++i) {
    part[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(exchange(*p, "K121", loaderRequest(kWritePartEx, 20, 0x30000, part), 14),
            "ok " + hexOf(loaderRequest(kDone, 20, 0x30000)));
  auto flash = bus.dumpFlash("K121");
  ASSERT_TRUE(flash);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), flash->begin() + 0x30000));
}

TEST_F(KernelDevices, UnpluggingHangsUpAnOpenNodeAndTakesTheDeviceAway) {
  ASSERT_TRUE(plug("K130"));
  auto p = probe();
  ASSERT_EQ(p->ask("open /dev/ttyUSB0"), "ok");
  ASSERT_TRUE(bus.unplug("K130"));
  // Done by the time unplug returns: no waiting needed.
  EXPECT_EQ(p->ask("hangup 0"), "hangup read 0 write error EIO");
  EXPECT_TRUE(p->askList("list").empty());
  EXPECT_EQ(p->ask("open /dev/ttyUSB0"), "error ENOENT");
  EXPECT_EQ(node("K130"), "");
  EXPECT_EQ(bus.deviceInfo("K130")["open"], "no");

  // The probe let go of the old node when it tried to open it again: the
  // number is free.
  ASSERT_TRUE(bus.replug("K130"));
  EXPECT_EQ(node("K130"), "/dev/ttyUSB0");
  EXPECT_EQ(exchange(*p, "K130", textBytes("FL_READ_VERSION$"), 11),
            "ok " + hexOf(withZero("NXSV-10.70")));
}

TEST_F(KernelDevices, AddAndRemoveEventsReachAUdevMonitor) {
  auto p = probe();
  ASSERT_EQ(p->ask("monitor"), "ok");
  ASSERT_TRUE(plug("K140"));
  const std::string usb = bus.deviceInfo("K140")["port"];
  const std::string wait = " " + std::to_string(kBound);
  EXPECT_EQ(p->ask("event" + wait), "event add usb " + usb + " /dev/bus/usb/001/002");
  EXPECT_EQ(p->ask("event" + wait), "event add tty ttyUSB0 /dev/ttyUSB0");
  EXPECT_EQ(p->ask("event " + std::to_string(kQuiet)), "timeout");
  ASSERT_TRUE(bus.unplug("K140"));
  EXPECT_EQ(p->ask("event" + wait), "event remove tty ttyUSB0 /dev/ttyUSB0");
  EXPECT_EQ(p->ask("event" + wait), "event remove usb " + usb + " /dev/bus/usb/001/002");
}

// A hub reset: the devices leave together and are probed anew in the order
// given, so their nodes are numbered in that order (here they swap).
TEST_F(KernelDevices, AResetNumbersTheNodesInProbeOrder) {
  ASSERT_TRUE(plug("K155"));
  ASSERT_TRUE(plug("K156"));
  ASSERT_TRUE(bus.plug({"--serial", "L157"}));
  ASSERT_EQ(node("K155"), "/dev/ttyUSB0");
  ASSERT_EQ(node("K156"), "/dev/ttyUSB1");
  const auto reset = bus.run({"reset", "K156", "L157", "K155"});
  ASSERT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_EQ(node("K156"), "/dev/ttyUSB0");
  EXPECT_EQ(node("K155"), "/dev/ttyUSB1");
  EXPECT_EQ(bus.deviceInfo("L157")["state"], "plugged");
  auto p = probe();
  EXPECT_EQ(listed(*p, "ttyUSB0")["serial"], hexOf("K156"));
  EXPECT_EQ(listed(*p, "ttyUSB1")["serial"], hexOf("K155"));

  // Refused whole: nothing leaves when one of them cannot.
  ASSERT_TRUE(bus.unplug("L157"));
  EXPECT_EQ(bus.run({"reset", "K155", "L157"}).exitCode, 1);
  EXPECT_EQ(bus.run({"reset", "K155", "K155"}).exitCode, 2);
  EXPECT_EQ(bus.run({"reset"}).exitCode, 2);
  EXPECT_EQ(node("K155"), "/dev/ttyUSB1");
}

// A program that watches events but does not read them: the events that do
// not fit are dropped, as the kernel drops them, and the bus goes on.
TEST_F(KernelDevices, AListenerThatDoesNotReadNeverEndsTheHost) {
  auto p = probe();
  ASSERT_EQ(p->ask("monitor"), "ok");
  ASSERT_TRUE(plug("K158"));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(bus.replug("K158")) << "step " << i << "\n" << bus.serverLog();
  }
  ASSERT_TRUE(plug("K159"));
  EXPECT_FALSE(node("K159").empty());
  EXPECT_EQ(bus.serverLog().find("has ended"), std::string::npos) << bus.serverLog();
  // The listener reads again: what fitted is there, the rest is gone.
  int events = 0;
  while (p->ask("event " + std::to_string(kQuiet)) != "timeout") {
    ++events;
  }
  EXPECT_GT(events, 0);
  EXPECT_LT(events, 2 + 6 * 4 + 2) << "some events were dropped";
}

// A program that still holds the node of a device that has gone keeps its
// number taken, as the kernel keeps it; closing it frees the number.
TEST_F(KernelDevices, ANumberStaysTakenWhileItsOldNodeIsHeldOpen) {
  ASSERT_TRUE(plug("K161"));
  ASSERT_EQ(node("K161"), "/dev/ttyUSB0");
  auto p = probe();
  ASSERT_EQ(p->ask("open /dev/ttyUSB0"), "ok");
  ASSERT_TRUE(bus.unplug("K161"));
  ASSERT_TRUE(plug("K162"));
  EXPECT_EQ(node("K162"), "/dev/ttyUSB1") << "ttyUSB0 is still held";
  ASSERT_EQ(p->ask("close"), "ok");
  ASSERT_TRUE(bus.replug("K161"));
  EXPECT_EQ(node("K161"), "/dev/ttyUSB0") << "free again once closed";
}

TEST_F(KernelDevices, TakeTheLowestFreeNumber) {
  for (const char* serial : {"K150", "K151", "K152"}) {
    ASSERT_TRUE(plug(serial));
  }
  EXPECT_EQ(node("K150"), "/dev/ttyUSB0");
  EXPECT_EQ(node("K151"), "/dev/ttyUSB1");
  EXPECT_EQ(node("K152"), "/dev/ttyUSB2");
  ASSERT_TRUE(bus.unplug("K151"));
  ASSERT_TRUE(plug("K153"));
  EXPECT_EQ(node("K153"), "/dev/ttyUSB1");
  ASSERT_TRUE(bus.unplug("K150"));
  ASSERT_TRUE(bus.replug("K151"));
  EXPECT_EQ(node("K151"), "/dev/ttyUSB0");
  auto p = probe();
  std::vector<std::string> names;
  for (const auto& line : p->askList("list")) {
    names.push_back(fieldsOf(line)["name"]);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "ttyUSB2"}));
}

TEST_F(KernelDevices, TheDriverLibraryListsThemButCannotOpenThem) {
  ASSERT_TRUE(plug("K160"));
  ASSERT_TRUE(bus.plug({"--serial", "L161"}));
  FtdiDriver ftdi;
  ASSERT_TRUE(ftdi.load()) << ::dlerror();
  uint32_t n = 0;
  ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), 0u);
  ASSERT_EQ(n, 2u);
  std::vector<FtDeviceListInfoNode> nodes(n);
  ASSERT_EQ(ftdi.FT_GetDeviceInfoList(nodes.data(), &n), 0u);
  // The one the kernel driver holds is listed as the real library lists a
  // device another driver has claimed: opened, no serial, no description.
  std::map<std::string, std::pair<std::string, std::uint32_t>> listed;
  for (const auto& entry : nodes) {
    listed[entry.SerialNumber] = {entry.Description, entry.Flags};
  }
  EXPECT_EQ(listed, (std::map<std::string, std::pair<std::string, std::uint32_t>>{
                        {"", {"", 1u}}, {"L161", {"Navrix", 0u}}}));
  void* handle = nullptr;
  EXPECT_EQ(ftdi.FT_OpenEx(const_cast<char*>("K160"), 1, &handle), 3u);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(ftdi.FT_OpenEx(const_cast<char*>("L161"), 1, &handle), 0u);
  ftdi.FT_Close(handle);
}

TEST_F(KernelDevices, ModeSwitchesComeBackAtANewNode) {
  ASSERT_TRUE(plug("K170"));
  auto p = probe();
  EXPECT_EQ(exchange(*p, "K170", textBytes("START_BOOT_LOADER"), 7), "ok " + hexOf("STARTED"));
  ASSERT_TRUE(bus.replug("K170"));
  EXPECT_EQ(bus.deviceInfo("K170")["mode"], "bootloader");
  ASSERT_EQ(p->ask("open " + node("K170")), "ok");
  p->ask("write " + hexOf(kReadProcessorIdBytes));
  EXPECT_EQ(
      p->ask("read 18 " + std::to_string(kBound)),
      "ok " + hexOf(loaderRequest(kDone, 10, 0, std::vector<uint8_t>{0x37, 0x3F, 0x01, 0x26})));
  p->ask("write " + hexOf(kStartApplicationBytes));
  EXPECT_EQ(p->ask("read 14 " + std::to_string(kBound)),
            "ok " + hexOf(loaderRequest(kDone, 10, 0)));
  // The device resets: the node hangs up, and the device comes back running
  // its firmware.
  EXPECT_EQ(p->ask("hangup " + std::to_string(kBound)), "hangup read 0 write error EIO");
  ASSERT_TRUE(bus.waitFor("K170", "mode", "firmware"));
  ASSERT_NE(node("K170"), "");
  EXPECT_EQ(exchange(*p, "K170", textBytes("FL_READ_VERSION$"), 11),
            "ok " + hexOf(withZero("NXSV-10.70")));
}

TEST_F(KernelDevices, ModemLinesFollowOpensAndClosesAndADtrDropRestartsAWiredBoard) {
  ASSERT_TRUE(plug("K175", {"--fault", "dtr-restart", "--fault", "latency=300@1"}));
  // Down until a program opens the node.
  EXPECT_EQ(bus.deviceInfo("K175")["dtr"], "off");
  EXPECT_EQ(bus.deviceInfo("K175")["rts"], "off");
  EXPECT_EQ(bus.deviceInfo("K175")["restarts"], "0");
  auto p = probe();
  ASSERT_EQ(p->ask("open " + node("K175")), "ok");
  ASSERT_TRUE(bus.waitFor("K175", "dtr", "on"));
  EXPECT_EQ(bus.deviceInfo("K175")["rts"], "on");
  EXPECT_EQ(p->ask("lines"), "ok dtr=on rts=on");

  // Dropping DTR resets the board: the reply it was about to give is lost.
  EXPECT_EQ(p->ask("write " + hexOf("FL_READ_VERSION$")), "ok 16");
  // The request travels through the node, the line change beside it: let
  // the request reach the board first (its reply is 300 ms away).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(p->ask("drop-dtr"), "ok");
  ASSERT_TRUE(bus.waitFor("K175", "restarts", "1"));
  EXPECT_EQ(bus.deviceInfo("K175")["dtr"], "off");
  EXPECT_EQ(p->ask("lines"), "ok dtr=off rts=on");
  EXPECT_EQ(p->ask("read 11 600"), "ok ");

  // The next open raises it again, and the restarted board answers.
  ASSERT_EQ(p->ask("reopen"), "ok");
  ASSERT_TRUE(bus.waitFor("K175", "dtr", "on"));
  p->ask("write " + hexOf("START_BOOT_LOADER"));
  EXPECT_EQ(p->ask("read 7 " + std::to_string(kBound)), "ok " + hexOf("STARTED"));

  // A close that does not hang up keeps the lines as they were.
  EXPECT_EQ(p->ask("hupcl off"), "ok");
  EXPECT_EQ(p->ask("close"), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuiet));
  auto row = bus.deviceInfo("K175");
  EXPECT_EQ(row["dtr"], "on");
  EXPECT_EQ(row["rts"], "on");
  EXPECT_EQ(row["restarts"], "1");
  EXPECT_EQ(row["mode"], "firmware");

  // A last close that hangs up drops both: the board restarts from power-on,
  // taking up the mode switch it was waiting for.
  ASSERT_EQ(p->ask("open " + node("K175")), "ok");
  EXPECT_EQ(p->ask("hupcl on"), "ok");
  EXPECT_EQ(p->ask("close"), "ok");
  ASSERT_TRUE(bus.waitFor("K175", "restarts", "2"));
  row = bus.deviceInfo("K175");
  EXPECT_EQ(row["dtr"], "off");
  EXPECT_EQ(row["rts"], "off");
  EXPECT_EQ(row["mode"], "bootloader");
}

struct ReplyFaultCase {
  const char* name;
  std::vector<std::string> plugOptions;
  std::vector<uint8_t> request;
  size_t askFor;
  std::string expected;  // hex of what the node delivers
};

TEST_F(KernelDevices, ReplyFaultsShapeWhatTheNodeDelivers) {
  const std::vector<ReplyFaultCase> cases = {
      {"latency",
       {"--fault", "latency=50"},
       textBytes("FL_READ_VERSION$"),
       11,
       hexOf(withZero("NXSV-10.70"))},
      {"split",
       {"--fault", "split=3:20"},
       textBytes("FL_READ_VERSION$"),
       11,
       hexOf(withZero("NXSV-10.70"))},
      {"drop", {"--fault", "drop@1"}, textBytes("FL_READ_VERSION$"), 11, ""},
      {"short", {"--fault", "short=4"}, textBytes("FL_READ_VERSION$"), 11, hexOf("NXSV")},
      {"short-version",
       {"--fault", "short-version=1"},
       textBytes("FL_READ_VERSION$"),
       11,
       hexOf("NXSV-10")},
      {"boot-reply",
       {"--fault", "boot-reply=error"},
       textBytes("START_BOOT_LOADER"),
       11,
       hexOf("START ERROR")},
      {"wrong-index",
       {"--mode", "bootloader", "--fault", "wrong-index"},
       kReadProcessorIdBytes,
       18,
       hexOf(loaderRequest(kDone, 11, 0, std::vector<uint8_t>{0x37, 0x3F, 0x01, 0x26}))},
      {"protect",
       {"--mode", "bootloader", "--fault", "protect=11"},
       kEraseSector11Bytes,
       14,
       hexOf(loaderRequest(kProtected, 11, 0xB000))},
      {"locked",
       {"--mode", "bootloader", "--locked"},
       kEraseSector11Bytes,
       14,
       hexOf(loaderRequest(kLocked, 11, 0xB000))},
  };
  auto p = probe();
  int serial = 180;
  for (const auto& c : cases) {
    const std::string name = "K" + std::to_string(serial++);
    ASSERT_TRUE(plug(name, c.plugOptions)) << c.name;
    const int wait = c.expected.size() / 2 < c.askFor ? kQuiet : kBound;
    EXPECT_EQ(exchange(*p, name, c.request, c.askFor, wait), "ok " + c.expected) << c.name;
    ASSERT_TRUE(bus.unplug(name)) << c.name;
  }
}

TEST_F(KernelDevices, UnplugAfterNPartsPullsTheDeviceOutUnderTheProgram) {
  ASSERT_TRUE(plug("K190", {"--mode", "bootloader", "--fault", "unplug-after=1"}));
  auto p = probe();
  EXPECT_EQ(exchange(*p, "K190",
                     loaderRequest(kWritePartEx, 20, 0x30000, std::vector<uint8_t>(512, 0x5A)), 14),
            "ok " + hexOf(loaderRequest(kDone, 20, 0x30000)));
  EXPECT_EQ(p->ask("hangup " + std::to_string(kBound)), "hangup read 0 write error EIO");
  ASSERT_TRUE(bus.waitFor("K190", "state", "unplugged"));
  EXPECT_EQ(node("K190"), "");
}

TEST_F(KernelDevices, OpenRefusedFailsOpeningTheNode) {
  ASSERT_TRUE(plug("K200", {"--fault", "open-refused"}));
  auto p = probe();
  const std::string at = "open " + node("K200");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p->ask(at), "error EIO");
  }
  // The driver library cannot have it either, and counts no refusal for it.
  ASSERT_TRUE(bus.setFaults("K200", {}));
  EXPECT_EQ(p->ask(at), "ok");
  EXPECT_EQ(p->ask("close"), "ok");

  // Counted: the host learns of each refused open right after it failed.
  ASSERT_TRUE(bus.setFaults("K200", {"open-refused=2"}));
  int refused = 0;
  std::string answer;
  for (int attempt = 0; attempt < 100; ++attempt) {
    answer = p->ask(at);
    if (answer == "ok") {
      break;
    }
    EXPECT_EQ(answer, "error EIO");
    ++refused;
    ::usleep(20000);
  }
  EXPECT_EQ(answer, "ok");
  EXPECT_GE(refused, 2);
  // A program that holds the node keeps it when refusing starts again.
  ASSERT_TRUE(bus.setFaults("K200", {"open-refused"}));
  p->ask("write " + hexOf("FL_READ_VERSION$"));
  EXPECT_EQ(p->ask("read 11 " + std::to_string(kBound)), "ok " + hexOf(withZero("NXSV-10.70")));
}

TEST_F(KernelDevices, EmptyDescriptionLeavesTheProductOutForKPlugIns) {
  ASSERT_TRUE(plug("K210", {"--fault", "empty-description=2"}));
  auto p = probe();
  std::vector<std::string> products;
  for (int round = 0; round < 3; ++round) {
    products.push_back(listed(*p, node("K210").substr(5))["product"]);
    ASSERT_TRUE(bus.replug("K210"));
  }
  EXPECT_EQ(products, (std::vector<std::string>{"-", "-", hexOf("Navrix")}));
}

// Listens where the application's session socket would be, and looks at the
// testbed the moment each announcement arrives.
class AnnouncementWatcher {
 public:
  AnnouncementWatcher(const std::string& socketPath, std::string node) : node_(std::move(node)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          ::listen(fd_, 16) == 0;
  }
  ~AnnouncementWatcher() { ::close(fd_); }
  bool ok() const { return ok_; }

  // Waits for the next announcement; whether the node was there when it came.
  std::optional<bool> nodeAtNext() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kBound) != 1) {
      return std::nullopt;
    }
    int c = ::accept(fd_, nullptr, nullptr);
    const bool there = std::filesystem::is_symlink(node_);
    ::close(c);
    return there;
  }

 private:
  std::string node_;
  int fd_ = -1;
  bool ok_ = false;
};

TEST_F(KernelDevices, NodeChangesAreAnnouncedOnceTheNodeHasChanged) {
  AnnouncementWatcher app(bus.sessionSocket(), bus.umockdevDir() + "/dev/ttyUSB0");
  ASSERT_TRUE(app.ok());
  std::optional<bool> atPlugIn;
  std::optional<bool> atRemoval;
  std::thread watcher([&] {
    atPlugIn = app.nodeAtNext();
    atRemoval = app.nodeAtNext();
  });
  const bool plugged = plug("K220");
  const bool unplugged = plugged && bus.unplug("K220");
  watcher.join();
  ASSERT_TRUE(plugged && unplugged);
  EXPECT_EQ(atPlugIn, true);
  EXPECT_EQ(atRemoval, false);
}

TEST_F(KernelDevices, KernelEnvNamesThePreloadAndTheTestbed) {
  auto r = bus.run({"kernel-env"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "LD_PRELOAD=libumockdev-preload.so.0\nUMOCKDEV_DIR=" + bus.umockdevDir() + "\n");
  auto env = bus.preloadEnvironment();
  EXPECT_EQ(env["LD_PRELOAD"], "libumockdev-preload.so.0");
  EXPECT_EQ(env["UMOCKDEV_DIR"], bus.umockdevDir());
  EXPECT_TRUE(std::filesystem::is_directory(bus.umockdevDir() + "/sys"));
}

TEST(KernelEnv, IsShellWordsEvenForAnAwkwardTemporaryFolder) {
  SimBus::Options options;
  options.kernelDevices = true;
  SimBus bus(options);
  const std::string awkward = bus.workDir() + "/it's a tmp";
  std::filesystem::create_directories(awkward);
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("TMPDIR", awkward.c_str(), 1);  // where umockdev makes its testbed
  const bool started = bus.start();
  before != nullptr ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_TRUE(started) << bus.serverLog();
  ASSERT_TRUE(bus.umockdevDir().starts_with(awkward)) << bus.umockdevDir();

  const std::string script = bus.workDir() + "/env.sh";
  std::ofstream(script) << bus.run({"kernel-env"}).out
                        << "printf '%s\\n%s' \"$LD_PRELOAD\" \"$UMOCKDEV_DIR\"\n";
  FILE* shell = ::popen(("/bin/sh " + script).c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string out;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), shell)) > 0;) {
    out.append(buf, n);
  }
  EXPECT_EQ(::pclose(shell), 0);
  EXPECT_EQ(out, "libumockdev-preload.so.0\n" + bus.umockdevDir());
}

TEST_F(KernelDevices, TheDriverIsKeptAcrossARestart) {
  ASSERT_TRUE(plug("K230"));
  const std::string firstRoot = bus.umockdevDir();
  ASSERT_TRUE(bus.stop());
  EXPECT_FALSE(std::filesystem::exists(firstRoot)) << "the testbed goes with its server";
  ASSERT_TRUE(bus.start()) << bus.serverLog();
  EXPECT_NE(bus.umockdevDir(), firstRoot);
  EXPECT_EQ(bus.deviceInfo("K230")["driver"], "kernel");
  EXPECT_EQ(node("K230"), "/dev/ttyUSB0");
  auto p = probe();
  EXPECT_EQ(exchange(*p, "K230", textBytes("FL_READ_VERSION$"), 11),
            "ok " + hexOf(withZero("NXSV-10.70")));
}

TEST(KernelDevicesWithoutAHost, CannotBePluggedInAndAreReportedAtARestart) {
  SimBus bus;
  ASSERT_TRUE(bus.start()) << bus.serverLog();
  const std::vector<std::pair<std::vector<std::string>, std::pair<int, const char*>>> cases = {
      {{"plug", "--serial", "K240", "--driver", "kernel"}, {1, "--kernel-devices"}},
      {{"plug", "--serial", "K241", "--driver", "usb"}, {2, "--driver"}},
      {{"plug", "--serial", "K242", "--kind", "nxusb", "--driver", "kernel"}, {2, "FTDI"}},
      {{"kernel-env"}, {1, "--kernel-devices"}},
      {{"kernel-env", "now"}, {2, "now"}},
  };
  for (const auto& [args, expected] : cases) {
    auto r = bus.run(args);
    EXPECT_EQ(r.exitCode, expected.first) << args[1] << r.err;
    EXPECT_NE(r.err.find(expected.second), std::string::npos) << args[1] << r.err;
  }
  EXPECT_TRUE(bus.listDevices().empty());
  EXPECT_EQ(bus.umockdevDir(), "");
  EXPECT_TRUE(bus.preloadEnvironment().empty());
  ASSERT_TRUE(bus.stop());

  // A state folder whose device the kernel driver held, served without a host.
  SimBus::Options withHost;
  withHost.kernelDevices = true;
  SimBus first(withHost);
  ASSERT_TRUE(first.start()) << first.serverLog();
  ASSERT_TRUE(first.plug({"--serial", "K243", "--driver", "kernel"}));
  ASSERT_TRUE(first.stop());
  const auto conf = std::filesystem::path(first.stateDir()) / "devices" / "1" / "device.conf";
  std::stringstream text;
  text << std::ifstream(conf).rdbuf();
  EXPECT_NE(text.str().find("driver=kernel\n"), std::string::npos) << text.str();
  const std::string plain = first.workDir() + "/plain.sock";
  CommandResult served;
  std::thread server([&] {
    served = first.run({"--socket", plain, "serve", "--state", first.stateDir(), "--exit-with",
                        std::to_string(::getpid())});
  });
  std::string row;
  for (int i = 0; i < 2000 && row.empty(); ++i) {
    auto listing = first.run({"--socket", plain, "list"});
    if (listing.exitCode == 0) {
      row = listing.out.substr(listing.out.find('\n') + 1);
    } else {
      ::usleep(10000);
    }
  }
  EXPECT_EQ(first.run({"--socket", plain, "stop"}).exitCode, 0);
  server.join();
  EXPECT_NE(row.find("\tunplugged\t"), std::string::npos) << row;
  EXPECT_NE(row.find("\tkernel\t"), std::string::npos) << row;
  EXPECT_NE(served.err.find("held by the kernel driver"), std::string::npos) << served.err;
}

}  // namespace
