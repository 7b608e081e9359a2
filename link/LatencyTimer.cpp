// SPDX-License-Identifier: Apache-2.0
#include "link/LatencyTimer.h"

#include <charconv>
#include <memory>
#include <string_view>

#include <libudev.h>

namespace {

// Reads a converter's latency timer through libudev: the last part of the node's path is looked up
// as a tty device, its usb-serial parent is found, and that parent's attribute is parsed as a
// decimal number. Each step that fails ends in an empty result, so a caller cannot tell the causes
// apart. The smart pointers built on this deleter release the context and the tty device on every
// return.
struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// The timer register holds one byte.
constexpr std::uint32_t LongestLatencyMs = 255;

// "/dev/ttyUSB0" gives "ttyUSB0", and text without a slash comes back whole. A path that ends in a
// slash gives empty text, which ReadLatencyTimer turns away.
std::string NodeName(const std::string& node) {
  const std::size_t slash = node.rfind('/');
  return slash == std::string::npos ? node : node.substr(slash + 1);
}

}  // namespace

std::optional<std::uint32_t> ReadLatencyTimer(const std::string& node) {
  const std::string name = NodeName(node);
  if (name.empty()) {
    return std::nullopt;
  }
  const UdevPtr<udev> context(udev_new());
  if (context == nullptr) {
    return std::nullopt;
  }
  const UdevPtr<udev_device> tty(
      udev_device_new_from_subsystem_sysname(context.get(), "tty", name.c_str()));
  if (tty == nullptr) {
    return std::nullopt;
  }
  // Owned by the tty device.
  udev_device* port =
      udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb-serial", nullptr);
  // The text belongs to the port device, which lives only as long as the tty device, so it has to
  // be parsed before this function returns.
  const char* value =
      port != nullptr ? udev_device_get_sysattr_value(port, "latency_timer") : nullptr;
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string_view text(value);
  // The check below wants the number to fill the whole text, so "16\n" must be cut to "16" first.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      ms > LongestLatencyMs) {
    return std::nullopt;
  }
  return ms;
}

std::string LatencyTimerPath(const std::string& node) {
  return "/sys/bus/usb-serial/devices/" + NodeName(node) + "/latency_timer";
}
