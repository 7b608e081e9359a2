// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a USB serial converter that the kernel's ftdi_sio driver holds looks in
// sysfs, written in umockdev's record format: the USB device, its interface,
// the usb-serial port and the tty class device with its node. Pure text; the
// host hands it to the testbed, which creates the devices and sends their
// "add" events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nxdevsim::kernel {

struct UsbSerialDevice {
  std::string serial;
  std::optional<std::string> product;  // none: the device has no product string
  std::string port;                    // USB port path, bus number first: 1-1.3
  uint32_t busNumber = 1;
  uint32_t deviceNumber = 2;
  int ttyNumber = 0;  // ttyUSB<n>
};

struct DeviceRecord {
  std::string text;  // record format, one paragraph per device
  // The sysfs paths (/sys/devices/...) of the four devices, the tty first:
  // the order in which the kernel takes them away.
  std::vector<std::string> syspaths;
  std::string node;  // /dev/ttyUSB<n>
};

// Nullopt when the port path is not of the form <bus>-<port>[.<port>]...
std::optional<DeviceRecord> describeDevice(const UsbSerialDevice& device);

// The node name of a tty number: /dev/ttyUSB<n>.
std::string ttyNodeName(int ttyNumber);

}  // namespace nxdevsim::kernel
