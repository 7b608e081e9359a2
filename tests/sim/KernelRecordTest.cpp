// SPDX-License-Identifier: Apache-2.0
// The parts of the kernel device host that need no testbed: how a device
// the kernel driver holds is described to umockdev, the messages between the
// bus server and the host, and the driver kept in a device's profile.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "sim/device/DeviceProfile.h"
#include "sim/kernel/DeviceRecord.h"
#include "sim/wire/KernelMessages.h"

namespace {

using namespace nxdevsim;

// The sysfs directory of a device on port 1-1.3: each hub level adds one directory, so 1-1.3 sits
// inside 1-1. It has to match the port given in converter(), since the expected paths are built
// from it.
const std::string kUsb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3";

// The device that the DeviceRecord tests start from. Its serial holds a newline and the non-ASCII
// byte 0xFF on purpose: written raw, the newline would cut a line of the record in two. The 5
// comes back as devnum and the 2 as the number in ttyUSB2.
kernel::UsbSerialDevice converter() {
  return {"A\nB\xFF", "Navrix", "1-1.3", 1, 5, 2};
}

// Each paragraph's device path and the lines that follow it.
std::map<std::string, std::vector<std::string>> paragraphs(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    // Paths in the text lack the /sys prefix; adding it makes the keys comparable with syspaths. A
    // path gets an entry only once a line follows it, and lines ahead of the first path would land
    // under an empty key and raise the count.
    if (line.starts_with("P: ")) {
      current = "/sys" + line.substr(3);
    } else if (!line.empty()) {
      out[current].push_back(line);
    }
  }
  return out;
}

// Compares whole lines, so "A: devnum=5" is not satisfied by "A: devnum=50".
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DeviceRecord, DescribesTheUsbDeviceItsInterfacePortAndTty) {
  auto r = kernel::describeDevice(converter());
  ASSERT_TRUE(r);
  const std::string interface = kUsb + "/1-1.3:1.0";
  // The order runs from the tty up to the USB device; the driver link test picks its paths by
  // these positions.
  EXPECT_EQ(r->syspaths, (std::vector<std::string>{interface + "/ttyUSB2/tty/ttyUSB2",
                                                   interface + "/ttyUSB2", interface, kUsb}));
  EXPECT_EQ(r->node, "/dev/ttyUSB2");
  auto p = paragraphs(r->text);
  // Counted before the lookups below, because p[...] adds an empty entry for a path that is
  // absent.
  ASSERT_EQ(p.size(), 4u);
  const auto& usb = p[kUsb];
  // The minor number follows from bus and device number: (1 - 1) * 128 + (5 - 1) = 4, hence 189:4.
  // The node path pads both numbers to three digits.
  for (const char* line : {"E: SUBSYSTEM=usb", "E: DEVTYPE=usb_device", "A: idVendor=0403",
                           "A: idProduct=6001", "A: busnum=1", "A: devnum=5", "A: devpath=1.3",
                           "A: dev=189:4", "E: DEVNAME=/dev/bus/usb/001/005", "N: bus/usb/001/005",
                           // Serial and product travel as hex, so any byte survives.
                           "H: serial=410A42FF", "H: product=4E6176726978"}) {
    EXPECT_TRUE(has(usb, line)) << line;
  }
  EXPECT_TRUE(has(p[interface], "E: DEVTYPE=usb_interface"));
  EXPECT_TRUE(has(p[interface + "/ttyUSB2"], "E: SUBSYSTEM=usb-serial"));
  const auto& tty = p[interface + "/ttyUSB2/tty/ttyUSB2"];
  for (const char* line : {"E: SUBSYSTEM=tty", "E: DEVNAME=/dev/ttyUSB2", "E: MAJOR=188",
                           "E: MINOR=2", "A: dev=188:2"}) {
    EXPECT_TRUE(has(tty, line)) << line;
  }
  // The host makes the node itself.
  for (const auto& line : tty) {
    EXPECT_FALSE(line.starts_with("N: ")) << line;
  }
}

TEST(DeviceRecord, DriverLinksLeadToTheirDriversFromEachDevice) {
  auto r = kernel::describeDevice(converter());
  ASSERT_TRUE(r);
  // The tty itself, syspaths[0], has no entry here because no driver link is expected of it.
  const std::map<std::string, std::string> expected = {
      {r->syspaths[3], "/sys/bus/usb/drivers/usb"},
      {r->syspaths[2], "/sys/bus/usb/drivers/ftdi_sio"},
      {r->syspaths[1], "/sys/bus/usb-serial/drivers/ftdi_sio"},
  };
  auto p = paragraphs(r->text);
  for (const auto& [path, driver] : expected) {
    std::string link;
    for (const auto& line : p[path]) {
      if (line.starts_with("L: driver=")) {
        link = line.substr(10);
      }
    }
    ASSERT_FALSE(link.empty()) << path;
    // The link is resolved as text from the device's own directory, as these paths need not exist
    // on the machine running the test. The number of ".." steps must therefore fit the depth: from
    // kUsb it takes six to get back to /sys.
    EXPECT_EQ((std::filesystem::path(path) / link).lexically_normal().string(), driver) << path;
  }
}

TEST(DeviceRecord, LeavesOutAProductStringTheDeviceDoesNotHave) {
  auto device = converter();
  device.product.reset();
  auto r = kernel::describeDevice(device);
  ASSERT_TRUE(r);
  // The search is case-sensitive, so the idProduct= line does not count as a match.
  EXPECT_EQ(r->text.find("product="), std::string::npos);
}

TEST(DeviceRecord, TakesOnlyWellFormedPortPaths) {
  // Good paths are on bus 1 and have dot-separated numbers after the dash. Empty parts, letters, a
  // slash and the four-digit 1234 are refused, as is bus 2.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1-4", true},     {"1-1.2.3", true}, {"", false},       {"1", false},
      {"2-1", false},    {"1-", false},     {"1-1..2", false}, {"1-a", false},
      {"1-1.3.", false}, {"1-1234", false}, {"1-1/2", false},
  };
  for (const auto& [port, good] : cases) {
    auto device = converter();
    device.port = port;
    EXPECT_EQ(kernel::describeDevice(device).has_value(), good) << port;
  }
}

TEST(KernelMessages, SurviveTheirWireForm) {
  wire::KernelPresent present{7,       3, "A\tB", std::nullopt,
                              "1-1.3", 1, 9,      wire::NodeAccess::RefuseCounted};
  auto back = wire::decodeKernelPresent(wire::encode(present));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seq, 7u);
  EXPECT_EQ(back->slot, 3u);
  EXPECT_EQ(back->serial, "A\tB");
  EXPECT_FALSE(back->product);
  EXPECT_EQ(back->port, "1-1.3");
  EXPECT_EQ(back->deviceNumber, 9u);
  EXPECT_EQ(back->access, wire::NodeAccess::RefuseCounted);
  EXPECT_FALSE(back->refusesLowLatency);
  // An empty product must stay distinct from an absent one, which the first round trip covered
  // with nullopt.
  present.product = "";
  present.refusesLowLatency = true;
  EXPECT_EQ(wire::decodeKernelPresent(wire::encode(present))->product, "");
  EXPECT_TRUE(wire::decodeKernelPresent(wire::encode(present))->refusesLowLatency);

  auto withdraw = wire::decodeKernelWithdraw(wire::encode(wire::KernelWithdraw{8, 4}));
  ASSERT_TRUE(withdraw);
  EXPECT_EQ(withdraw->slot, 4u);
  auto state = wire::decodeKernelNodeState(
      wire::encode(wire::KernelNodeState{9, 5, wire::NodeAccess::RefuseEvery}));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->access, wire::NodeAccess::RefuseEvery);
  auto done = wire::decodeKernelDone(wire::encode(wire::KernelDone{10, "/dev/ttyUSB3", "x"}));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->node, "/dev/ttyUSB3");
  EXPECT_EQ(done->error, "x");
}

TEST(KernelMessages, DamagedOnesAreRefused) {
  auto present = wire::encode(wire::KernelPresent{});
  auto shortened = present;
  shortened.pop_back();
  EXPECT_FALSE(wire::decodeKernelPresent(shortened));
  // A surplus byte is refused too: a message must have exactly its own length.
  auto longer = present;
  longer.push_back(0);
  EXPECT_FALSE(wire::decodeKernelPresent(longer));
  auto badAccess = present;
  // The message ends with the access byte followed by the low-latency byte, so size() - 2 hits
  // access. A field added at the end would shift both of these offsets.
  badAccess[badAccess.size() - 2] = 3;
  EXPECT_FALSE(wire::decodeKernelPresent(badAccess));
  auto badLowLatency = present;
  // The flag is accepted only as 0 or 1, so 2 is damage and not another way to say true.
  badLowLatency.back() = 2;
  EXPECT_FALSE(wire::decodeKernelPresent(badLowLatency));
  auto state = wire::encode(wire::KernelNodeState{});
  state.back() = 0xFF;
  EXPECT_FALSE(wire::decodeKernelNodeState(state));
  EXPECT_FALSE(wire::decodeKernelDone({}));
  EXPECT_FALSE(wire::decodeKernelWithdraw(std::vector<uint8_t>(7)));
}

TEST(DeviceProfileDriver, IsKeptAndCheckedWithTheProfile) {
  device::DeviceProfile p;
  p.serial = "K1";
  p.driver = device::DeviceDriver::Kernel;
  std::string error;
  const std::string text = device::serializeProfile(p);
  EXPECT_NE(text.find("driver=kernel\n"), std::string::npos) << text;
  auto back = device::parseProfile(text, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->driver, device::DeviceDriver::Kernel);
  // Profiles written before the driver existed are the library's.
  auto old = device::parseProfile("kind=ftdi\nserial=K2\n", error);
  ASSERT_TRUE(old) << error;
  EXPECT_EQ(old->driver, device::DeviceDriver::None);
  EXPECT_FALSE(device::parseProfile("serial=K3\ndriver=usb\n", error));
  EXPECT_FALSE(device::parseProfile("kind=nxusb\nserial=K4\ndriver=kernel\n", error));
  // The same error string serves every parse in this test, so this looks at what it holds after
  // the nxusb profile was refused: the message has to name FTDI, the kind the kernel driver goes
  // with.
  EXPECT_NE(error.find("FTDI"), std::string::npos) << error;
}

}  // namespace
