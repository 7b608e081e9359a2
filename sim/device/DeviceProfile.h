// SPDX-License-Identifier: Apache-2.0
#pragma once
// Everything that makes one emulated device what it is and that outlives the
// server: its identity on the bus, its mode, its processor, the texts it
// reports and the faults it shows. Kept in the state folder as key=value
// lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nxdevsim::device {

enum class BusKind { Ftdi, NxUsb };
enum class RunMode { Firmware, Bootloader };
// Who holds an FTDI device on the host: nobody but the stand-in driver
// library, or the kernel's own serial driver (the device is then presented
// as a ttyUSB node to programs under the umockdev preload).
enum class DeviceDriver { None, Kernel };

inline constexpr size_t kFtdiSerialMax = 15;   // 16-byte field with its zero
inline constexpr size_t kNxUsbSerialMax = 20;  // 21-byte field with its zero
inline constexpr size_t kDescriptionMax = 63;  // 64-byte field with its zero
inline constexpr size_t kVersionTextMax = 200;
inline constexpr uint32_t kLowestBaudRate = 300;
inline constexpr uint32_t kHighestBaudRate = 12'000'000;

struct DeviceProfile {
  BusKind kind = BusKind::Ftdi;
  std::string serial;
  std::string description = "Navrix";        // FTDI only
  DeviceDriver driver = DeviceDriver::None;  // FTDI only
  uint16_t deviceCode = 1;                   // NXUSB only
  RunMode mode = RunMode::Firmware;
  std::optional<RunMode> nextMode;  // the mode it wakes up in at its next plug-in
  uint32_t processorId = 0x26013F37;
  std::string firmwareVersion = "NXSV-10.70";
  std::string loaderVersion = "NXBL-1.05";
  // The firmware version that a write session ended with success leaves in
  // flash; empty keeps the current one (the image body is opaque).
  std::string writtenVersion;
  // The rate of the serial line between the device's processor and its USB
  // chip, in bits per second; 0: replies reach the chip at once.
  uint32_t baudRate = 0;
  bool plugged = true;
  std::vector<std::string> faults;
};

// Empty when the profile can be used, else what is wrong with it.
std::string checkProfile(const DeviceProfile& profile);

std::string serializeProfile(const DeviceProfile& profile);
std::optional<DeviceProfile> parseProfile(std::string_view text, std::string& error);

std::string_view kindName(BusKind kind);
std::optional<BusKind> parseKind(std::string_view text);
std::string_view driverName(DeviceDriver driver);
std::optional<DeviceDriver> parseDriver(std::string_view text);
std::string_view modeName(RunMode mode);
std::optional<RunMode> parseMode(std::string_view text);
std::optional<uint32_t> parseNumberText(std::string_view text, uint32_t largest);  // dec or 0x hex
std::string hex32(uint32_t value);

}  // namespace nxdevsim::device
