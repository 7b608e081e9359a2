// SPDX-License-Identifier: Apache-2.0
// The devices that the kernel's own serial driver holds: our FTDI devices as
// /dev/ttyUSBn, found through libudev by their USB parent's vendor id,
// product string and serial string. No driver library is needed for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TKernelSerialDevice {
  std::string Serial;   // the USB serial string: the listed serial text
  std::string Node;     // the tty node, e.g. /dev/ttyUSB0
  std::string Port;     // the USB port path, e.g. 1-1.4
  std::string SysPath;  // the tty's sysfs path, what a removal names
};

// Whether the kernel serial link is used: it is turned on (the default) and
// libudev answers.
bool KernelSerialAvailable();
// Turns the link on or off ([LINK] KernelSerial=). Main thread, before any
// device work.
void SetKernelSerialEnabled(bool enabled);

// Every tty device whose USB device has FTDI's vendor id and the product
// string "Navrix" exactly (byte for byte, nothing after it), in libudev's
// order. Devices without a node are left out. Empty while the link is off or
// where libudev cannot be used.
std::vector<TKernelSerialDevice> ListKernelSerialDevices();
// The device of ours that the tty node `node` belongs to right now, as the
// listing would give it; nothing when the node belongs to no device of ours
// (or to none at all).
std::optional<TKernelSerialDevice> KernelSerialDeviceAt(const std::string& node);
