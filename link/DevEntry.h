// SPDX-License-Identifier: Apache-2.0
// One connected device: the record that the registry, the device channel and
// the worker threads share.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/FirmwareVersion.h"
#include "messages/LogDevice.h"

class QObject;
class TWriteThread;

// Which link serves a device: one of the two driver libraries, or the
// kernel's own serial driver (an FTDI device as /dev/ttyUSBn).
enum DriverKind : int { dkFtdi = 0, dkNxUsb = 1, dkKernelSerial = 2 };

// The link's short name, as users and records see it: "ftdi", "nxusb" or
// "serial".
constexpr const char* DriverKindName(DriverKind kind) {
  switch (kind) {
    case dkFtdi:
      return "ftdi";
    case dkKernelSerial:
      return "serial";
    default:
      return "nxusb";
  }
}

// Open handles of the two driver libraries: opaque and pointer-sized; null
// means that no device is open.
using FtdiDeviceHandle = void*;
using NxUsbDeviceHandle = void*;

// What tells two devices apart: the library that lists a device and the
// serial text it lists the device by (the text it is opened by). Numbers do
// not: "ABC" and "XYZ" both give -1, "007" and "7" both give 7.
struct TDeviceIdentity {
  DriverKind Kind;
  std::string SerialText;

  friend bool operator==(const TDeviceIdentity&, const TDeviceIdentity&) = default;
};

class TDevEntry {
 public:
  // serialText: the driver's zero-terminated serial text; a text that is not
  // a 32-bit decimal number gives SerialNumber -1.
  TDevEntry(const char* serialText, std::uint16_t deviceCode, DriverKind kind);
  // Destroys the panel (removing it from the window); never closes the device
  // and never touches the write thread.
  ~TDevEntry();

  TDevEntry(const TDevEntry&) = delete;
  TDevEntry& operator=(const TDevEntry&) = delete;

  TDeviceIdentity Identity() const { return {Kind, SerialText}; }
  // Who the device's log lines are about.
  TLogDevice LogDevice() const { return {SerialNumber, SerialText, Port}; }

  std::int32_t SerialNumber;
  std::uint16_t DeviceCode;
  std::uint32_t ProcessorId = 0;
  bool BootloaderMode = false;
  bool ReconnectRequired = false;
  bool Missing = false;  // guarded by DeviceListLock; never cleared once set
  // The window's view of the device (its TFWLoaderDevGroup), owned; a plain
  // object pointer so that programs without widgets can use the record.
  QObject* Panel = nullptr;
  // The running update, not owned. Guarded by DeviceListLock: the scan asks it
  // to stop while the window may be ending it.
  TWriteThread* WriteThread = nullptr;
  TFirmwareVersion FirmwareVersion;
  TFirmwareVersion BootloaderVersion;
  DriverKind Kind;
  FtdiDeviceHandle FtdiHandle = nullptr;
  NxUsbDeviceHandle NxUsbHandle = nullptr;
  // The serial text as the driver listed it: what the device is opened by.
  std::string SerialText;
  // Kernel serial link: the device node it is opened by (e.g. /dev/ttyUSB0),
  // its open descriptor (-1 = closed) and whether the node has hung up (the
  // device went away while open: every later call fails at once).
  std::string Node;
  int SerialFd = -1;
  bool SerialHungUp = false;
  // The converter's latency timer in force once the node is open, as read
  // back after asking for low latency: how long a reply in pieces may pause.
  std::uint32_t SerialLatencyMs = 16;
  // Where the device is plugged in (the USB port path, e.g. "1-1.4"), when
  // its link tells; empty otherwise. Shown to the user, never used to open.
  std::string Port;
};

// Serial text to device number as the constructor converts it.
std::int32_t SerialTextToNumber(const char* serialText);
