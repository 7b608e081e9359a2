// SPDX-License-Identifier: Apache-2.0
#include "core/UdevMonitor.h"

#include <cerrno>

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

#include "core/UdevEventFilter.h"

namespace {

// The udev daemon's control socket: present exactly when the daemon runs.
constexpr char UdevControlSocket[] = "/run/udev/control";
// Events handled per wake-up, so a flood cannot starve the event loop.
constexpr int MaxEventsPerWakeUp = 64;

QString Text(const char* value) {
  return value != nullptr ? QString::fromUtf8(value) : QString();
}

// The vendor id of a USB device: from the event itself (the kernel's
// PRODUCT, udev's ID_VENDOR_ID), else from sysfs while it is still there.
std::optional<std::uint16_t> VendorOf(udev_device* usb) {
  for (const char* property : {"PRODUCT", "ID_VENDOR_ID"}) {
    if (auto vendor = VendorIdFromText(Text(udev_device_get_property_value(usb, property)))) {
      return vendor;
    }
  }
  return VendorIdFromText(Text(udev_device_get_sysattr_value(usb, "idVendor")));
}

// The device class from the kernel's TYPE ("9/0/1", decimal) or sysfs
// (bDeviceClass, hexadecimal).
std::optional<int> ClassOf(udev_device* usb) {
  bool ok = false;
  int value = Text(udev_device_get_property_value(usb, "TYPE"))
                  .section(QLatin1Char('/'), 0, 0)
                  .toInt(&ok, 10);
  if (!ok) {
    value = Text(udev_device_get_sysattr_value(usb, "bDeviceClass")).trimmed().toInt(&ok, 16);
  }
  return ok ? std::optional<int>(value) : std::nullopt;
}

TUdevEventFacts FactsOf(udev_device* device) {
  TUdevEventFacts facts;
  facts.Subsystem = Text(udev_device_get_subsystem(device));
  facts.DevType = Text(udev_device_get_devtype(device));
  facts.DevPath = Text(udev_device_get_devpath(device));
  if (facts.Subsystem == QLatin1String("usb")) {
    facts.VendorId = VendorOf(device);
    facts.DeviceClass = ClassOf(device);
  } else if (udev_device* usb =
                 udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
    facts.VendorId = VendorOf(usb);  // the parent belongs to `device`
  }
  return facts;
}

}  // namespace

TUdevMonitor::TUdevMonitor(QObject* parent) : QObject(parent) {}

TUdevMonitor::~TUdevMonitor() {
  Stop();
}

bool TUdevMonitor::Start() {
  if (IsRunning())
    return true;
  Context = udev_new();
  if (Context == nullptr)
    return false;
  if (QFileInfo::exists(QLatin1String(UdevControlSocket))) {
    if (StartSource("udev") || StartSource("kernel"))
      return true;
  } else {
    const bool kernel = StartSource("kernel");
    const bool udevEvents = StartSource("udev");
    if (kernel || udevEvents)
      return true;
  }
  Stop();
  return false;
}

bool TUdevMonitor::StartSource(const char* source) {
  udev_monitor* monitor = udev_monitor_new_from_netlink(Context, source);
  if (monitor == nullptr)
    return false;
  // A serial node comes and goes after its USB device: both start a scan.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    return false;
  }
  const int fd = udev_monitor_get_fd(monitor);
  if (fd < 0) {
    udev_monitor_unref(monitor);
    return false;
  }
  Monitors.push_back(monitor);
  Source += (Source.isEmpty() ? QString() : QStringLiteral("+")) + QLatin1String(source);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  Notifiers.push_back(notifier);
  connect(notifier, &QSocketNotifier::activated, this, [this, monitor] { ReceiveEvents(monitor); });
  return true;
}

void TUdevMonitor::Stop() {
  for (QSocketNotifier* notifier : Notifiers)
    delete notifier;
  Notifiers.clear();
  for (udev_monitor* monitor : Monitors)
    udev_monitor_unref(monitor);
  Monitors.clear();
  if (Context != nullptr)
    udev_unref(Context);
  Context = nullptr;
  Source.clear();
}

void TUdevMonitor::ReceiveEvents(udev_monitor* monitor) {
  bool changed = false;
  for (int i = 0; i < MaxEventsPerWakeUp; ++i) {
    errno = 0;
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) {
      // The kernel dropped events that did not fit into the socket: which
      // devices changed is unknown, so every one may have.
      changed = changed || errno == ENOBUFS;
      break;
    }
    changed = ConcernsOurDevices(FactsOf(device)) || changed;
    udev_device_unref(device);
  }
  if (changed)
    emit devNodesChanged();
}
