// SPDX-License-Identifier: Apache-2.0
#include "sim/device/DeviceProfile.h"

#include <charconv>
#include <cstdio>

#include "sim/device/FaultPlan.h"
#include "sim/device/TextEscape.h"

namespace nxdevsim::device {

// Turns a device profile into lines of key=value text and back, and checks its limits.
// serializeProfile and parseProfile are counterparts: they share the key names and the words for
// kind, driver and mode, so a change to one needs the same change in the other. parseProfile ends
// with checkProfile, so a profile it returns has passed those limits, while serializeProfile
// writes what it is given unchecked.
std::string_view kindName(BusKind kind) {
  return kind == BusKind::Ftdi ? "ftdi" : "nxusb";
}

std::optional<BusKind> parseKind(std::string_view text) {
  if (text == "ftdi") {
    return BusKind::Ftdi;
  }
  if (text == "nxusb") {
    return BusKind::NxUsb;
  }
  return std::nullopt;
}

std::string_view driverName(DeviceDriver driver) {
  return driver == DeviceDriver::Kernel ? "kernel" : "none";
}

std::optional<DeviceDriver> parseDriver(std::string_view text) {
  if (text == "none") {
    return DeviceDriver::None;
  }
  if (text == "kernel") {
    return DeviceDriver::Kernel;
  }
  return std::nullopt;
}

std::string_view modeName(RunMode mode) {
  return mode == RunMode::Firmware ? "firmware" : "bootloader";
}

std::optional<RunMode> parseMode(std::string_view text) {
  if (text == "firmware") {
    return RunMode::Firmware;
  }
  if (text == "bootloader") {
    return RunMode::Bootloader;
  }
  return std::nullopt;
}

// Reads decimal, or hexadecimal after 0x: "0x10" gives 16, and "010" gives 10, not octal. The
// whole text must be digits, so "12a", a sign, a space or a bare "0x" gives nullopt. The 64-bit
// value lets 0x100000000 be read and then refused by the limit; longer overflows are reported by
// from_chars.
std::optional<uint32_t> parseNumberText(std::string_view text, uint32_t largest) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > largest) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Pads to eight digits, so 26 becomes "0x0000001A"; these ten characters and the ending zero fit
// the buffer.
std::string hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%08X", value);
  return buf;
}

// Returns the first broken rule as a message, or an empty string when the profile passes.
std::string checkProfile(const DeviceProfile& p) {
  const size_t serialMax = p.kind == BusKind::Ftdi ? kFtdiSerialMax : kNxUsbSerialMax;
  auto hasZero = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (p.serial.empty() || p.serial.size() > serialMax || hasZero(p.serial)) {
    return "the serial text must have 1 to " + std::to_string(serialMax) +
           " bytes and no zero byte for a device of kind " + std::string(kindName(p.kind));
  }
  if (p.driver == DeviceDriver::Kernel && p.kind != BusKind::Ftdi) {
    return "only an FTDI device can be held by the kernel driver";
  }
  if (p.description.size() > kDescriptionMax || hasZero(p.description)) {
    return "the description may have at most " + std::to_string(kDescriptionMax) +
           " bytes and no zero byte";
  }
  if (p.baudRate != 0 && (p.baudRate < kLowestBaudRate || p.baudRate > kHighestBaudRate)) {
    return "the line rate must be 0 (none) or " + std::to_string(kLowestBaudRate) + " to " +
           std::to_string(kHighestBaudRate) + " bits per second";
  }
  for (const auto* text : {&p.firmwareVersion, &p.loaderVersion, &p.writtenVersion}) {
    if (text->size() > kVersionTextMax || hasZero(*text)) {
      return "a version text may have at most " + std::to_string(kVersionTextMax) +
             " bytes and no zero byte";
    }
  }
  // Only whether the plan can be read matters here; the parsed plan is dropped and the profile
  // keeps the texts.
  std::string error;
  if (!parseFaultPlan(p.faults, error)) {
    return error;
  }
  return {};
}

std::string serializeProfile(const DeviceProfile& p) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    out += escapeText(value);
    out += '\n';
  };
  line("kind", kindName(p.kind));
  line("serial", p.serial);
  line("description", p.description);
  line("driver", driverName(p.driver));
  line("code", std::to_string(p.deviceCode));
  line("mode", modeName(p.mode));
  // The empty value stands for no next mode, and parseProfile reads it back that way.
  line("next-mode", p.nextMode ? modeName(*p.nextMode) : "");
  line("processor", hex32(p.processorId));
  line("firmware", p.firmwareVersion);
  line("loader", p.loaderVersion);
  line("written-version", p.writtenVersion);
  // Without this line parseProfile leaves the rate at DeviceProfile's default.
  if (p.baudRate != 0) {
    line("baud", std::to_string(p.baudRate));
  }
  line("plugged", p.plugged ? "1" : "0");
  // One line for each fault, in order; parseProfile appends them in the same order.
  for (const auto& f : p.faults) {
    line("fault", f);
  }
  return out;
}

// Keys may come in any order, and a missing one keeps its default. A repeated key overwrites the
// earlier value, except "fault", which adds to the list. On nullopt, error says why.
std::optional<DeviceProfile> parseProfile(std::string_view text, std::string& error) {
  DeviceProfile p;
  // Drops any default serial, so a text without a "serial" line is refused by checkProfile.
  p.serial.clear();
  int lineNo = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so the number in an error matches the text as an editor
    // shows it.
    ++lineNo;
    size_t eol = text.find('\n');
    // With no newline left, eol is npos and substr takes the rest, so the last line needs no
    // ending newline.
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them.
    size_t eq = line.find('=');
    auto value = eq == std::string_view::npos ? std::nullopt : unescapeText(line.substr(eq + 1));
    if (!value) {
      error = "line " + std::to_string(lineNo) + " is not key=value";
      return std::nullopt;
    }
    std::string_view key = line.substr(0, eq);
    bool ok = true;
    if (key == "kind") {
      auto k = parseKind(*value);
      ok = k.has_value();
      // The fallback here and in the branches below is never seen by the caller: ok is false then,
      // and the profile is discarded.
      p.kind = k.value_or(BusKind::Ftdi);
    } else if (key == "serial") {
      p.serial = *value;
    } else if (key == "description") {
      p.description = *value;
    } else if (key == "driver") {
      auto d = parseDriver(*value);
      ok = d.has_value();
      p.driver = d.value_or(DeviceDriver::None);
    } else if (key == "code") {
      // The limit keeps the cast below from cutting the number: 70000 is refused instead of
      // becoming 4464.
      auto c = parseNumberText(*value, 0xFFFF);
      ok = c.has_value();
      p.deviceCode = static_cast<uint16_t>(c.value_or(0));
    } else if (key == "mode") {
      auto m = parseMode(*value);
      ok = m.has_value();
      p.mode = m.value_or(RunMode::Firmware);
    } else if (key == "next-mode") {
      p.nextMode = value->empty() ? std::nullopt : parseMode(*value);
      ok = value->empty() || p.nextMode.has_value();
    } else if (key == "processor") {
      auto id = parseNumberText(*value, 0xFFFFFFFF);
      ok = id.has_value();
      p.processorId = id.value_or(0);
    } else if (key == "firmware") {
      p.firmwareVersion = *value;
    } else if (key == "loader") {
      p.loaderVersion = *value;
    } else if (key == "written-version") {
      p.writtenVersion = *value;
    } else if (key == "baud") {
      // Only the upper limit is tested here; a rate that is too low but not 0 is refused by
      // checkProfile.
      auto b = parseNumberText(*value, kHighestBaudRate);
      ok = b.has_value();
      p.baudRate = b.value_or(0);
    } else if (key == "plugged") {
      ok = *value == "0" || *value == "1";
      p.plugged = *value == "1";
    } else if (key == "fault") {
      p.faults.push_back(*value);
    } else {
      // An unknown key fails the whole text, so a misspelt key is not silently ignored.
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(lineNo) + ": bad " + std::string(key);
      return std::nullopt;
    }
  }
  // Replaces whatever the caller had in error, so it is empty after success.
  error = checkProfile(p);
  if (!error.empty()) {
    return std::nullopt;
  }
  return p;
}

}  // namespace nxdevsim::device
