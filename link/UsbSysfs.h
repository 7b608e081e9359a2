// SPDX-License-Identifier: Apache-2.0
// What the kernel tells about attached USB devices: sysfs for each device's
// ids, strings and the drivers bound to its interfaces, and the device node
// for whether this process may open it. Everything is read below one root
// folder ("/" on a running system), so that tests can lay out a tree of
// their own.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

struct TUsbInterface {
  QString Name;    // e.g. "1-1.2:1.0"
  QString Driver;  // the bound driver's name, empty when none is bound
};

struct TUsbDevice {
  QString Name;  // sysfs name, e.g. "1-1.2"
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  QString Product;  // the product string, what the FTDI library lists as Description
  QString Serial;   // the serial number string, empty when the device has none
  int BusNumber = 0;
  int DeviceNumber = 0;
  std::vector<TUsbInterface> Interfaces;
};

enum class TNodeAccess {
  Missing,  // no device node (no udev, a container): nothing to tell
  Granted,  // readable and writable by this process
  Denied,
};

class TUsbSysfs {
 public:
  explicit TUsbSysfs(QString root = QStringLiteral("/"));

  // Every USB device (not hub ports' interfaces, not root hubs without ids)
  // under <root>/sys/bus/usb/devices, in name order. Empty where there is no
  // such folder.
  std::vector<TUsbDevice> Devices() const;

  // <root>/dev/bus/usb/BBB/DDD of the device.
  QString DeviceNode(const TUsbDevice& device) const;
  // The node as the kernel sees it: /dev/bus/usb/BBB/DDD.
  static QString SystemDeviceNode(const TUsbDevice& device);
  // Whether this process, with its effective ids, may open the node for
  // reading and writing (access control lists included).
  TNodeAccess NodeAccess(const TUsbDevice& device) const;

 private:
  QString Root;
};
