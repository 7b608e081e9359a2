// SPDX-License-Identifier: Apache-2.0
// nxfwflash with FTDI devices that the kernel's serial driver holds: the
// emulator presents them in a umockdev testbed and the unchanged program
// runs under umockdev's preload, reaching them through libudev and their
// ttyUSB nodes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/FlashProgramFixture.h"

namespace {

// Drives the real program against emulated devices on the kernel's serial link and checks both
// what it prints and what the emulator saw. A test plugs devices with PlugKernel, or
// PlugBootloader for the library links, then runs the program and reads its JSON lines or its
// messages. Bus is then asked for the device's side: port, modem lines, restarts and how the last
// update finished. Devices must be plugged before the run that is to find them. The parameterized
// tests put the same fault on both links and take the FTDI library's result as the expected one.
class KernelSerialFlash : public TFlashProgramTest {
 protected:
  KernelSerialFlash() : TFlashProgramTest(true) {}

  // The driver option goes in front of whatever the caller adds, and the list is taken by value so
  // that it can be extended here.
  bool PlugKernel(const std::string& serial, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--driver", "kernel"});
    return Station.PlugBootloader(serial, std::move(more));
  }
  // The emulator hears of a close a moment after the program has ended: a
  // drop of the lines would show within this.
  void ExpectLinesUpAndNoRestart(std::initializer_list<const char*> serials) {
    // One deadline serves all the serials: the first may use up the 300 ms, and the next then gets
    // the 1 ms minimum, so the check does not grow by 300 ms per device.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (const char* serial : serials) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          settle - std::chrono::steady_clock::now());
      // A timeout is the good outcome here: waitFor returning true would mean that DTR went off.
      EXPECT_FALSE(Bus.waitFor(serial, "dtr", "off", std::max(left, std::chrono::milliseconds(1))))
          << serial;
      auto row = Bus.deviceInfo(serial);
      EXPECT_EQ(row["dtr"], "on") << serial;
      EXPECT_EQ(row["rts"], "on") << serial;
      // The counter tells of a restart on a board wired for it even if the lines are up again by
      // now.
      EXPECT_EQ(row["restarts"], "0") << serial;
    }
  }
  static std::map<QString, QJsonObject> DevicesBySerial(const std::vector<QJsonObject>& lines) {
    std::map<QString, QJsonObject> devices;
    for (const QJsonObject& device : OfType(lines, "device")) {
      // The first entry is kept when a serial comes twice, and the test is marked as failed.
      // EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
      // result.
      EXPECT_TRUE(devices.emplace(device["serial"].toString(), device).second)
          << "listed twice: " << device["serial"].toString().toStdString();
    }
    return devices;
  }
};

constexpr std::uint32_t FirstStartE = 0xA000;  // processor 0x26013F37

TEST_F(KernelSerialFlash, ListShowsEachDeviceOnceWithTheLinkThatServesItAndItsPort) {
  ASSERT_TRUE(PlugKernel("FT-A1"));
  ASSERT_TRUE(PlugKernel("300401", {"--mode", "firmware"}));
  ASSERT_TRUE(PlugKernel("300402", {"--description", "Navrix2"}));
  ASSERT_TRUE(PlugBootloader("100201", "ftdi"));
  ASSERT_TRUE(PlugBootloader("200301", "nxusb"));
  const TFlashRun run = Run({QStringLiteral("list"), QStringLiteral("--json")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto devices = DevicesBySerial(JsonLines(run.Out));
  // Five devices are plugged and four are expected, as 300402 has a different product string. The
  // assertion also stops the test before at() is asked for devices from a list of the wrong size.
  ASSERT_EQ(devices.size(), 4u) << run.Out.toStdString();
  for (const char* serial : {"FT-A1", "300401"}) {
    const QJsonObject device = devices.at(QString::fromLatin1(serial));
    EXPECT_EQ(device["library"].toString(), "serial") << serial;
    EXPECT_EQ(device["port"].toString().toStdString(), Bus.deviceInfo(serial)["port"]) << serial;
    // Without this, the comparison above would also hold if both sides were empty.
    EXPECT_FALSE(device["port"].toString().isEmpty()) << serial;
  }
  EXPECT_EQ(devices.at("FT-A1")["number"].toInt(), -1);
  EXPECT_EQ(devices.at("FT-A1")["mode"].toString(), "bootloader");
  EXPECT_EQ(devices.at("300401")["mode"].toString(), "firmware");
  EXPECT_EQ(devices.at("100201")["library"].toString(), "ftdi");
  // The FTDI library tells no USB path: its location id stands for the port.
  EXPECT_EQ(devices.at("100201")["port"].toString(),
            QStringLiteral("loc:0x") +
                QString::number(std::stoi(Bus.deviceInfo("100201")["slot"]), 16).toUpper());
  EXPECT_EQ(devices.at("200301")["library"].toString(), "nxusb");
  EXPECT_EQ(devices.count("300402"), 0u) << "anything after the product string is not ours";
  // Low latency is granted and its timer reads back 1 ms: nothing to say.
  EXPECT_FALSE(run.Err.contains(QLatin1String("low latency"))) << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("latency timer"))) << run.Err.toStdString();
}

TEST_F(KernelSerialFlash, WriteLeavesTheImageByteForByteAndRecordsTheDevicesPort) {
  ASSERT_TRUE(PlugKernel("FT-B2"));
  const QString image = WriteImage("NXSV-10.80", 3, 0x3C);
  const TFlashRun run = Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                             QStringLiteral("FT-B2"), QStringLiteral("--json")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Out.toStdString() << run.Err.toStdString();
  const QJsonObject result = ResultOf(JsonLines(run.Out), QStringLiteral("FT-B2"));
  EXPECT_TRUE(result["ok"].toBool());
  EXPECT_EQ(result["library"].toString(), "serial");
  EXPECT_TRUE(HoldsImage("FT-B2", FirstStartE));
  EXPECT_EQ(Bus.deviceInfo("FT-B2")["last-finish"], "success");

  // A second process reads the history, so the record has to have outlived the run that wrote it.
  const TFlashRun history = Run({QStringLiteral("history"), QStringLiteral("--json")});
  ASSERT_EQ(history.ExitStatus, 0) << history.Err.toStdString();
  const auto records = OfType(JsonLines(history.Out), "update");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["library"].toString(), "serial");
  EXPECT_EQ(records[0]["port"].toString().toStdString(), Bus.deviceInfo("FT-B2")["port"]);
}

// Where the device's usb-serial port keeps its latency timer in the testbed.
std::string LatencyTimerFile(nxfw::testkit::SimBus& bus, const std::string& serial) {
  // With port 1-1.4 and node /dev/ttyUSB0 the path ends in
  // usb1/1-1/1-1.4/1-1.4:1.0/ttyUSB0/latency_timer. The part up to 1-1 is fixed, so this works
  // only for devices plugged below that hub. The testbed's directory goes in front because the
  // test opens the file itself, by its real path.
  const auto info = bus.deviceInfo(serial);
  const std::string port = info.at("port");
  const std::string tty = info.at("node").substr(std::string("/dev/").size());
  return bus.umockdevDir() + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/" + port + "/" + port +
         ":1.0/" + tty + "/latency_timer";
}

TEST_F(KernelSerialFlash, ALatencyTimerStillAbove1MsIsSaidOnceWithWhatItCostsAndTheFix) {
  // Two devices with the same trouble, so that a count of one below proves the message is given
  // once per run and not once per device.
  ASSERT_TRUE(PlugKernel("FT-L1", {"--fault", "no-low-latency"}));
  ASSERT_TRUE(PlugKernel("FT-L2", {"--fault", "no-low-latency"}));
  const TFlashRun run =
      Run({QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Err.count(QLatin1String("the latency timer of its USB converter is 16 ms")), 1)
      << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("ATTR{latency_timer}=\"1\"")))
      << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("/sys/bus/usb-serial/devices/ttyUSB")))
      << run.Err.toStdString();
  // Said once, not as a refusal besides.
  EXPECT_FALSE(run.Err.contains(QLatin1String("does not allow low latency")))
      << run.Err.toStdString();
}

TEST_F(KernelSerialFlash, ALatencyTimerThatAUdevRuleSetTo1MsCostsNothingAndIsNotSaid) {
  // The fault is the same as in the test before; only the value in the timer file differs, so that
  // value must be what decides whether anything is said.
  ASSERT_TRUE(PlugKernel("FT-L3", {"--fault", "no-low-latency"}));
  // As the package's rule writes it when the device is added.
  {
    // The inner block closes the stream, which flushes the value to the file before the program
    // starts.
    std::ofstream rule(LatencyTimerFile(Bus, "FT-L3"));
    ASSERT_TRUE(rule.good());
    rule << "1";
  }
  const QString image = WriteImage("NXSV-10.80", 1, 0x42);
  const TFlashRun run =
      Run({QStringLiteral("write"), image, QStringLiteral("--serial"), QStringLiteral("FT-L3"),
           QStringLiteral("--language"), QStringLiteral("english")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(HoldsImage("FT-L3", FirstStartE));
  // The bare word is searched for, which rules out the timer message and the low latency refusal
  // alike.
  EXPECT_FALSE(run.Err.contains(QLatin1String("latency"))) << run.Err.toStdString();
}

TEST_F(KernelSerialFlash, ANodeTheUserMayNotOpenIsToldWithWhatToDo) {
  ASSERT_TRUE(PlugKernel("FT-C3"));
  // The node's terminal, as udev would leave it without the rules.
  const std::string node = Bus.umockdevDir() + Bus.deviceInfo("FT-C3")["node"];
  // Resolves links down to the terminal itself, so the mode is changed, and later put back, on the
  // same file. It throws if the node does not exist.
  const std::filesystem::path terminal = std::filesystem::canonical(node);
  ASSERT_EQ(::chmod(terminal.c_str(), 0), 0);
  // Has to be set before Run, since it concerns the program that Run starts.
  Station.HonourFilePermissions = true;
  const TFlashRun run =
      Run({QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")});
  ::chmod(terminal.c_str(), 0620);
  EXPECT_TRUE(run.Err.contains(QLatin1String("No permission to open /dev/ttyUSB")))
      << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("join the group dialout"))) << run.Err.toStdString();
  EXPECT_EQ(run.Err.count(QLatin1String("No permission")), 1) << run.Err.toStdString();
}

// Every fault of the emulator's table ends an update over the serial link as
// it ends one over the FTDI library.
// A board that wires DTR to its reset restarts whenever DTR drops. Opening
// the node raises the lines (the driver does that at every open); scans and
// an update close it again without dropping them, so the board is never
// restarted under the program or after it.
TEST_F(KernelSerialFlash, ScansAndAnUpdateLeaveTheModemLinesUpAndNeverRestartADtrWiredBoard) {
  // One board in firmware mode and one in the bootloader, so that scanning is checked against
  // both.
  ASSERT_TRUE(PlugKernel("FT-D1", {"--mode", "firmware", "--fault", "dtr-restart"}));
  ASSERT_TRUE(PlugKernel("FT-D2", {"--fault", "dtr-restart"}));
  // The second scan starts from the state in which the first one left the boards, so a harmful
  // close would show in what it lists as well as in the lines.
  for (int scan = 0; scan < 2; ++scan) {
    const TFlashRun run = Run({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    const auto devices = DevicesBySerial(JsonLines(run.Out));
    // The at() calls below throw for a missing serial; this ends the test with the program's
    // output instead.
    ASSERT_EQ(devices.count("FT-D1"), 1u) << run.Out.toStdString();
    EXPECT_EQ(devices.at("FT-D1")["firmware"].toString(), "NXSV-10.70") << scan;
    EXPECT_EQ(devices.at("FT-D2")["mode"].toString(), "bootloader") << scan;
    ExpectLinesUpAndNoRestart({"FT-D1", "FT-D2"});
  }

  const QString image = WriteImage("NXSV-10.80", 3, 0x5D);
  const TFlashRun run = Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                             QStringLiteral("FT-D2"), QStringLiteral("--json")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Out.toStdString() << run.Err.toStdString();
  EXPECT_TRUE(ResultOf(JsonLines(run.Out), QStringLiteral("FT-D2"))["ok"].toBool());
  EXPECT_TRUE(HoldsImage("FT-D2", FirstStartE));
  ExpectLinesUpAndNoRestart({"FT-D2"});
}

// Name becomes the end of the test's name, where gtest takes only letters, digits and underscores.
// Fault is the emulator's own notation, whose "=", "@" and ":" could not stand there.
struct TFaultCase {
  const char* Name;
  const char* Fault;
};

class KernelSerialFault : public KernelSerialFlash,
                          public ::testing::WithParamInterface<TFaultCase> {};

// No expected outcome is written down per fault: both devices are updated in one run and their
// results must agree. The exit status is not checked, because a fault may rightly end the update
// in failure.
TEST_P(KernelSerialFault, EndsTheUpdateAsTheLibraryLinkDoes) {
  const std::string fault = GetParam().Fault;
  ASSERT_TRUE(PlugKernel("7001", {"--fault", fault}));
  ASSERT_TRUE(PlugBootloader("7002", "ftdi", {"--fault", fault}));
  const QString image = WriteImage("NXSV-10.80", 2, 0x11);
  const TFlashRun run =
      Run({QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--json"),
           QStringLiteral("--timeout"), QStringLiteral("120")});
  const auto lines = JsonLines(run.Out);
  const QJsonObject serial = ResultOf(lines, QStringLiteral("7001"));
  const QJsonObject library = ResultOf(lines, QStringLiteral("7002"));
  // Two absent results would agree on every field in the loop below, since a missing JSON value
  // equals another missing one. These two checks keep that from passing as success.
  ASSERT_FALSE(serial.isEmpty()) << run.Out.toStdString() << run.Err.toStdString();
  ASSERT_FALSE(library.isEmpty()) << run.Out.toStdString() << run.Err.toStdString();
  // Makes sure 7001 really went over the kernel's link; otherwise the library would be compared
  // with itself.
  EXPECT_EQ(serial["library"].toString(), "serial");
  for (const char* field : {"ok", "code", "lastResponse", "sectorsWritten", "sectorsProtected"}) {
    EXPECT_EQ(serial[field], library[field]) << field << "\n" << run.Out.toStdString();
  }
  // Its result and its lines name the port it is plugged into.
  const QString port = QString::fromStdString(Bus.deviceInfo("7001")["port"]);
  EXPECT_FALSE(port.isEmpty());
  EXPECT_EQ(serial["port"].toString(), port);
  // Not every fault has to produce a message. If the library's device has one at the start of a
  // line, either first in the output or after a line feed, the serial device must have one too,
  // with its port in the name: "7001 at 1-1.4: " where the other has just "7002: ".
  if (run.Err.contains(QStringLiteral("\n7002: ")) ||
      run.Err.startsWith(QStringLiteral("7002: "))) {
    EXPECT_TRUE(run.Err.contains(QStringLiteral("7001 at %1: ").arg(port)))
        << run.Err.toStdString();
  }
}

// The lambda names each case after its Name field, so a failure reads as .../Dropped and not as an
// index. A new case needs a Name not yet used in the list.
INSTANTIATE_TEST_SUITE_P(Faults, KernelSerialFault,
                         ::testing::Values(TFaultCase{"Latency", "latency=30"},
                                           TFaultCase{"Split", "split=5:2@6+"},
                                           TFaultCase{"Dropped", "drop@6"},
                                           TFaultCase{"Short", "short=9@7"},
                                           TFaultCase{"WrongIndex", "wrong-index@8"},
                                           TFaultCase{"WrongAddress", "wrong-address@9"},
                                           TFaultCase{"ProtectedWithoutData", "protect=3"},
                                           TFaultCase{"Locked", "locked"},
                                           TFaultCase{"UnpluggedMidWay", "unplug-after=5"},
                                           TFaultCase{"ShortVersionReplies", "short-version=2"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One chip, two links: a device written through the FTDI library and later
// reached through the kernel's serial driver is the device this station
// wrote, and --skip-recorded leaves it alone.
TEST_F(KernelSerialFlash, SkipRecordedKnowsAChipWrittenThroughTheOtherLink) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x2A);
  ASSERT_TRUE(PlugBootloader("300501", "ftdi", {"--written-version", "NXSV-10.80"}));
  // This run leaves the record that the second one has to find.
  const TFlashRun first = Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                               QStringLiteral("300501"), QStringLiteral("--json")});
  ASSERT_EQ(first.ExitStatus, 0) << first.Err.toStdString();
  // If the first write had not gone over the FTDI library, the second run would prove nothing
  // about changing links.
  ASSERT_EQ(ResultOf(JsonLines(first.Out), "300501")["library"].toString(), "ftdi");
  ASSERT_TRUE(Bus.unplug("300501"));
  // The same serial comes back on the other link, now showing the version of the image. The first
  // device is unplugged beforehand so that the serial is present only once.
  ASSERT_TRUE(PlugKernel("300501", {"--firmware", "NXSV-10.80"}));
  const TFlashRun again =
      Run({QStringLiteral("write"), image, QStringLiteral("--serial"), QStringLiteral("300501"),
           QStringLiteral("--skip-recorded"), QStringLiteral("--json")});
  EXPECT_EQ(again.ExitStatus, 0) << again.Err.toStdString();
  const QJsonObject result = ResultOf(JsonLines(again.Out), "300501");
  EXPECT_EQ(result["library"].toString(), "serial") << again.Out.toStdString();
  // A skipped device still gets a result, naming the link it was found on, with no sectors
  // written, and the run counts as a success.
  EXPECT_TRUE(result["skipped"].toBool()) << again.Out.toStdString();
  EXPECT_EQ(result["sectorsWritten"].toInt(), 0);
}

}  // namespace
