#include "core/UdevMonitor.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

namespace {

// The udev daemon's control socket: present exactly when the daemon runs.
constexpr char UdevControlSocket[] = "/run/udev/control";
// Events handled per wake-up, so a flood cannot starve the event loop.
constexpr int MaxEventsPerWakeUp = 64;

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
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr)
      break;
    udev_device_unref(device);
    changed = true;
  }
  if (changed)
    emit devNodesChanged();
}
