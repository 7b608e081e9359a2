// SPDX-License-Identifier: Apache-2.0
#include "link/KernelSerialList.h"

#include <atomic>
#include <memory>
#include <optional>

#include <libudev.h>

#include "link/DriverChecks.h"

namespace {

// FTDI's vendor id as sysfs writes it.
constexpr char FtdiVendorText[] = "0403";
// A listing never holds more: more is a fault of the system, not a bus.
constexpr std::size_t MaxListedNodes = 1024;
// Longer serial strings are no device of ours; they are not carried along.
constexpr std::size_t MaxSerialBytes = 255;

struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::atomic<bool> Enabled{true};

std::string Text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

bool KernelSerialAvailable() {
  if (!Enabled.load()) {
    return false;
  }
  const UdevPtr<udev> context(udev_new());
  return context != nullptr;
}

void SetKernelSerialEnabled(bool enabled) {
  Enabled.store(enabled);
}

namespace {

// The tty at `syspath` and its USB device, when that device is one of ours:
// FTDI's vendor id and our product string.
std::optional<TKernelSerialDevice> DescribeTty(udev* context, const char* syspath) {
  const UdevPtr<udev_device> tty(udev_device_new_from_syspath(context, syspath));
  if (tty == nullptr) {
    return std::nullopt;
  }
  // Owned by the tty device; not unreferenced here.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
  if (usb == nullptr) {
    return std::nullopt;
  }
  const char* node = udev_device_get_devnode(tty.get());
  if (node == nullptr || Text(udev_device_get_sysattr_value(usb, "idVendor")) != FtdiVendorText ||
      Text(udev_device_get_sysattr_value(usb, "product")) != OurFtdiDescription) {
    return std::nullopt;
  }
  std::string serial = Text(udev_device_get_sysattr_value(usb, "serial"));
  if (serial.size() > MaxSerialBytes) {
    return std::nullopt;
  }
  return TKernelSerialDevice{std::move(serial), node, Text(udev_device_get_sysname(usb)),
                             Text(udev_device_get_syspath(tty.get()))};
}

// Every tty device of ours whose name matches `sysname` (empty: any), in
// libudev's order.
std::vector<TKernelSerialDevice> ListTtys(const char* sysname) {
  std::vector<TKernelSerialDevice> found;
  if (!Enabled.load()) {
    return found;
  }
  const UdevPtr<udev> context(udev_new());
  if (context == nullptr) {
    return found;
  }
  const UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
  if (enumerate == nullptr || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
      (sysname != nullptr && udev_enumerate_add_match_sysname(enumerate.get(), sysname) < 0) ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    return found;
  }
  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
    if (found.size() >= MaxListedNodes) {
      break;
    }
    if (auto device = DescribeTty(context.get(), udev_list_entry_get_name(item))) {
      found.push_back(std::move(*device));
    }
  }
  return found;
}

}  // namespace

std::vector<TKernelSerialDevice> ListKernelSerialDevices() {
  return ListTtys(nullptr);
}

std::optional<TKernelSerialDevice> KernelSerialDeviceAt(const std::string& node) {
  const std::size_t slash = node.rfind('/');
  const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
  if (name.empty()) {
    return std::nullopt;
  }
  for (TKernelSerialDevice& device : ListTtys(name.c_str())) {
    if (device.Node == node) {
      return std::move(device);
    }
  }
  return std::nullopt;
}
