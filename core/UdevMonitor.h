// SPDX-License-Identifier: Apache-2.0
// USB device and serial node arrivals and removals from libudev, reported as
// device-node changes (what the system's device-change broadcast tells the
// window).
#pragma once

#include <QObject>
#include <QString>
#include <vector>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class TUdevMonitor : public QObject {
  Q_OBJECT

 public:
  explicit TUdevMonitor(QObject* parent = nullptr);
  ~TUdevMonitor() override;

  // Watches subsystem "usb", device type "usb_device", and subsystem "tty";
  // only events that can concern our devices count (ConcernsOurDevices).
  // Events lost because the socket overflowed (ENOBUFS) count as a change
  // of every device.
  // Events come from the udev daemon when one runs (it has created its
  // device nodes by then). Where none is seen to run, straight from the
  // kernel, and from whatever sends udev's own events all the same (a
  // daemon this process cannot see, or a test bed). Returns false, quietly,
  // when no source can be opened (containers often have none); the session
  // socket's "devnodes-changed" still works then. Needs an event loop in the
  // calling thread.
  bool Start();
  bool IsRunning() const { return !Monitors.empty(); }
  // "udev", "kernel" or "kernel+udev" once started, else empty.
  QString SourceName() const { return Source; }

 signals:
  void devNodesChanged();

 private:
  bool StartSource(const char* source);
  void Stop();
  void ReceiveEvents(udev_monitor* monitor);

  udev* Context = nullptr;
  std::vector<udev_monitor*> Monitors;
  std::vector<QSocketNotifier*> Notifiers;
  QString Source;
};
