// One connected device: the record that the registry, the device channel and
// the worker threads share.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/FirmwareVersion.h"

class QObject;
class TWriteThread;

// Which driver library serves a device.
enum DriverKind : int { dkFtdi = 0, dkNxUsb = 1 };

// The library's short name, as users and records see it: "ftdi" or "nxusb".
constexpr const char* DriverKindName(DriverKind kind) {
  return kind == dkFtdi ? "ftdi" : "nxusb";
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
};

// Serial text to device number as the constructor converts it.
std::int32_t SerialTextToNumber(const char* serialText);
