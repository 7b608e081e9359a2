// USB device arrivals and removals from libudev, reported as device-node
// changes (what the system's device-change broadcast tells the window).
#pragma once

#include <QObject>
#include <QString>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class TUdevMonitor : public QObject {
  Q_OBJECT

 public:
  explicit TUdevMonitor(QObject* parent = nullptr);
  ~TUdevMonitor() override;

  // Watches subsystem "usb", device type "usb_device". Events come from the
  // udev daemon when one runs (it has created its device nodes by then),
  // else straight from the kernel. Returns false, quietly, when neither
  // source can be opened (containers often have none); the session
  // socket's "devnodes-changed" still works then. Needs an event loop in
  // the calling thread.
  bool Start();
  bool IsRunning() const { return Monitor != nullptr; }
  // "udev" or "kernel" once started, else empty.
  QString SourceName() const { return Source; }

 signals:
  void devNodesChanged();

 private:
  bool StartSource(const char* source);
  void Stop();
  void ReceiveEvents();

  udev* Context = nullptr;
  udev_monitor* Monitor = nullptr;
  QSocketNotifier* Notifier = nullptr;
  QString Source;
};
