// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/DeviceRecord.h"

#include <cstdio>
#include <string_view>

namespace nxdevsim::kernel {
namespace {

// The converter's identity as its descriptors give it.
constexpr std::string_view kVendorId = "0403";
constexpr std::string_view kProductId = "6001";
constexpr std::string_view kRelease = "0600";
constexpr std::string_view kManufacturer = "FTDI";
// Repeats the vendor, product and release numbers above, so a change to one of those has to be
// made here as well.
constexpr std::string_view kModalias = "usb:v0403p6001d0600dc00dsc00dp00icFFiscFFipFFin00";
// Where the host controller sits; the devices hang below its root hub.
constexpr std::string_view kController = "/devices/pci0000:00/0000:00:14.0";
// Character device majors of USB devices and of usb-serial ttys.
constexpr int kUsbDeviceMajor = 189;
constexpr int kUsbSerialMajor = 188;

// Two upper-case digits per byte, without separators; an empty string gives an empty result.
std::string hexBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Pads to three digits but does not cut longer numbers; the buffer has room for any 32-bit value.
std::string threeDigits(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%03u", n);
  return buf;
}

// A sysfs "driver" link points into /sys/bus from the device's folder.
std::string driverLink(const std::string& syspath, std::string_view driver) {
  // One step up for each slash after the first, plus the fixed one below, leads from the device's
  // folder to /sys. "/devices/pci0000:00/0000:00:14.0/usb1/1-1" has four such slashes, so the link
  // climbs five levels.
  std::string up;
  for (char c : syspath.substr(1)) {  // past the leading slash of /devices/...
    if (c == '/') {
      up += "../";
    }
  }
  return "L: driver=../" + up + std::string(driver) + "\n";
}

// Checks only for one to three digits, not for a range, so "0" and "000" pass too.
bool isNumber(std::string_view s) {
  if (s.empty() || s.size() > 3) {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// "1-1.3" -> "/devices/.../usb1/1-1/1-1.3", or empty when malformed.
std::string devicePath(const std::string& port, uint32_t busNumber) {
  const size_t dash = port.find('-');
  // Compares text, not numbers: for bus 1, "1-1" fits while "01-1" is refused.
  if (dash == std::string::npos || port.substr(0, dash) != std::to_string(busNumber)) {
    return {};
  }
  std::string path = std::string(kController) + "/usb" + std::to_string(busNumber);
  std::string name = port.substr(0, dash + 1);
  std::string_view chain = std::string_view(port).substr(dash + 1);
  for (;;) {
    const size_t dot = chain.find('.');
    std::string_view hop = chain.substr(0, dot);
    // An empty hop fails here, which rules out "1-", "1-1." and "1-1..3".
    if (!isNumber(hop)) {
      return {};
    }
    name += hop;
    // Each folder is named after the whole chain so far, so name keeps growing: for "1-1.3" it
    // adds "/1-1" first and "/1-1.3" next.
    path += "/" + name;
    if (dot == std::string_view::npos) {
      return path;
    }
    name += '.';
    chain.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string ttyNodeName(int ttyNumber) {
  return "/dev/ttyUSB" + std::to_string(ttyNumber);
}

// Builds the record from the USB device down to the tty. The four paths extend one another, and
// each paragraph ends with a blank line that separates it from the next.
std::optional<DeviceRecord> describeDevice(const UsbSerialDevice& d) {
  const std::string usb = devicePath(d.port, d.busNumber);
  // An empty path means a malformed port. The bus and device limits also keep the minor number
  // below from going negative or running into the next bus's range.
  if (usb.empty() || d.busNumber < 1 || d.busNumber > 127 || d.deviceNumber < 1 ||
      d.deviceNumber > 127 || d.ttyNumber < 0) {
    return std::nullopt;
  }
  // devicePath has already made sure of the dash; "1-1.3" leaves "1.3", which becomes the devpath
  // attribute.
  const std::string portName = d.port.substr(d.port.find('-') + 1);
  const std::string interface = usb + "/" + d.port + ":1.0";
  const std::string tty = "ttyUSB" + std::to_string(d.ttyNumber);
  const std::string usbSerial = interface + "/" + tty;
  const std::string ttyClass = usbSerial + "/tty/" + tty;
  const std::string bus = threeDigits(d.busNumber);
  const std::string dev = threeDigits(d.deviceNumber);
  // Each bus has 128 minors and device numbers start at 1: bus 1, device 2 gets minor 1, and bus
  // 2, device 1 gets 128.
  const int usbMinor = static_cast<int>((d.busNumber - 1) * 128 + d.deviceNumber - 1);
  // PRODUCT is written without leading zeros, giving "403/6001/600". substr(1) drops exactly one
  // character, which suits these constants but not an id that starts with another digit.
  const std::string product = std::string(kVendorId.substr(1)) + "/" + std::string(kProductId) +
                              "/" + std::string(kRelease.substr(1));

  DeviceRecord r;
  std::string& t = r.text;
  t += "P: " + usb + "\n";
  // The N line names the node relative to /dev, while DEVNAME below holds the full path; both use
  // the padded numbers.
  t += "N: bus/usb/" + bus + "/" + dev + "\n";
  t += "E: DEVNAME=/dev/bus/usb/" + bus + "/" + dev + "\n";
  t += "E: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  t += "E: PRODUCT=" + product + "\nE: TYPE=0/0/0\n";
  t += "E: BUSNUM=" + bus + "\nE: DEVNUM=" + dev + "\n";
  t += "E: MAJOR=" + std::to_string(kUsbDeviceMajor) + "\nE: MINOR=" + std::to_string(usbMinor) +
       "\n";
  t += "E: SUBSYSTEM=usb\n";
  t += "A: dev=" + std::to_string(kUsbDeviceMajor) + ":" + std::to_string(usbMinor) + "\n";
  t += "A: idVendor=" + std::string(kVendorId) + "\nA: idProduct=" + std::string(kProductId) + "\n";
  t += "A: bcdDevice=" + std::string(kRelease) + "\n";
  t += "A: bDeviceClass=00\nA: bNumInterfaces= 1\nA: bConfigurationValue=1\n";
  // The attributes carry plain numbers, unlike the padded BUSNUM and DEVNUM properties above: 1
  // here, 001 there.
  t += "A: busnum=" + std::to_string(d.busNumber) +
       "\nA: devnum=" + std::to_string(d.deviceNumber) + "\n";
  t += "A: devpath=" + portName + "\n";
  t += "A: speed=12\nA: version= 2.00\nA: maxchild=0\n";
  t += "A: manufacturer=" + std::string(kManufacturer) + "\n";
  // Serial and product strings may hold any byte: hex keeps them whole.
  t += "H: serial=" + hexBytes(d.serial) + "\n";
  // A missing product string leaves the line out entirely, whereas an empty one still writes it
  // with no digits after the equals sign.
  if (d.product) {
    t += "H: product=" + hexBytes(*d.product) + "\n";
  }
  t += driverLink(usb, "bus/usb/drivers/usb");
  t += "\n";

  // The interface folder is the port name plus ":1.0", the configuration and interface numbers
  // that match bConfigurationValue and bInterfaceNumber.
  t += "P: " + interface + "\n";
  t += "E: DEVTYPE=usb_interface\nE: DRIVER=ftdi_sio\n";
  t += "E: PRODUCT=" + product + "\nE: TYPE=0/0/0\nE: INTERFACE=255/255/255\n";
  t += "E: MODALIAS=" + std::string(kModalias) + "\n";
  t += "E: SUBSYSTEM=usb\n";
  t += "A: bInterfaceNumber=00\nA: bAlternateSetting= 0\nA: bNumEndpoints=02\n";
  t += "A: bInterfaceClass=ff\nA: bInterfaceSubClass=ff\nA: bInterfaceProtocol=ff\n";
  t += driverLink(interface, "bus/usb/drivers/ftdi_sio");
  t += "\n";

  t += "P: " + usbSerial + "\n";
  t += "E: DRIVER=ftdi_sio\nE: SUBSYSTEM=usb-serial\n";
  t += "A: port_number=0\nA: latency_timer=16\n";
  // This port hangs on the usb-serial bus, so its link leads to that bus's ftdi_sio entry and not
  // to the one under usb.
  t += driverLink(usbSerial, "bus/usb-serial/drivers/ftdi_sio");
  t += "\n";

  // No node line: the host makes the node itself, so that a number can be
  // handed out again once its device has gone.
  t += "P: " + ttyClass + "\n";
  t += "E: DEVNAME=" + ttyNodeName(d.ttyNumber) + "\n";
  // The tty number serves directly as the minor, so ttyUSB3 is 188:3.
  t += "E: MAJOR=" + std::to_string(kUsbSerialMajor) + "\nE: MINOR=" + std::to_string(d.ttyNumber) +
       "\n";
  t += "E: SUBSYSTEM=tty\n";
  t += "A: dev=" + std::to_string(kUsbSerialMajor) + ":" + std::to_string(d.ttyNumber) + "\n";
  t += "\n";

  // Children come before their parents, the reverse of the paragraphs above. The record's paths
  // start at /devices, so /sys is put in front here.
  r.syspaths = {"/sys" + ttyClass, "/sys" + usbSerial, "/sys" + interface, "/sys" + usb};
  r.node = ttyNodeName(d.ttyNumber);
  return r;
}

}  // namespace nxdevsim::kernel
