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
  const bool daemonRuns = QFileInfo::exists(QLatin1String(UdevControlSocket));
  if (StartSource(daemonRuns ? "udev" : "kernel") || StartSource(daemonRuns ? "kernel" : "udev"))
    return true;
  Stop();
  return false;
}

bool TUdevMonitor::StartSource(const char* source) {
  udev_monitor* monitor = udev_monitor_new_from_netlink(Context, source);
  if (monitor == nullptr)
    return false;
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    return false;
  }
  const int fd = udev_monitor_get_fd(monitor);
  if (fd < 0) {
    udev_monitor_unref(monitor);
    return false;
  }
  Monitor = monitor;
  Source = QLatin1String(source);
  Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &TUdevMonitor::ReceiveEvents);
  return true;
}

void TUdevMonitor::Stop() {
  delete Notifier;
  Notifier = nullptr;
  if (Monitor != nullptr)
    udev_monitor_unref(Monitor);
  Monitor = nullptr;
  if (Context != nullptr)
    udev_unref(Context);
  Context = nullptr;
  Source.clear();
}

void TUdevMonitor::ReceiveEvents() {
  bool changed = false;
  for (int i = 0; i < MaxEventsPerWakeUp; ++i) {
    udev_device* device = udev_monitor_receive_device(Monitor);
    if (device == nullptr)
      break;
    udev_device_unref(device);
    changed = true;
  }
  if (changed)
    emit devNodesChanged();
}
