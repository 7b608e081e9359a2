// SPDX-License-Identifier: Apache-2.0
// Which device events can concern our devices, so that events of other
// devices (a flapping mouse, a hub resetting its ports) start no scan.
// Our devices are FTDI-based (USB vendor 0403) or the maker's own, whose
// USB ids the program does not know: any USB device but a hub may be one.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

inline constexpr std::uint16_t FtdiVendorId = 0x0403;
inline constexpr int UsbHubClass = 9;

// What one event tells about its device.
struct TUdevEventFacts {
  QString Subsystem;  // "usb" or "tty"
  QString DevType;    // "usb_device" for a whole USB device
  QString DevPath;    // its path below /sys
  // usb_device: its own vendor id; tty: that of the USB device above it.
  // Unknown where the event does not tell and sysfs no longer shows it.
  std::optional<std::uint16_t> VendorId;
  std::optional<int> DeviceClass;  // usb_device: bDeviceClass, when known
};

// A USB device's event counts unless it is a hub. A serial node's counts when
// the USB device above it is an FTDI one, or when it lies below a USB device
// that can no longer be asked (a removal); nodes of other USB serial adapters
// and of no USB device at all do not.
bool ConcernsOurDevices(const TUdevEventFacts& facts);

// "403/6001/600" (the kernel's PRODUCT value) or "0403" (idVendor, or udev's
// ID_VENDOR_ID): the vendor id, when the text holds one.
std::optional<std::uint16_t> VendorIdFromText(const QString& text);
