// SPDX-License-Identifier: Apache-2.0
#include "DeviceWindowFixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>

#include "app/EventLog.h"

namespace {

// The count starts from what earlier waits have taken: with seen at 2 and count 1, the third
// signal ends the wait. Afterwards seen moves up to the total, also on a timeout, so surplus
// signals are used up and do not satisfy the next wait.
bool WaitForSpy(QSignalSpy& spy, int& seen, int count, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (spy.count() < seen + count && timer.elapsed() < timeoutMs) {
    // qWait runs the event loop; a plain sleep would keep queued signals from being delivered.
    QTest::qWait(10);
  }
  const bool arrived = spy.count() >= seen + count;
  seen = static_cast<int>(spy.count());
  return arrived;
}

}  // namespace

void TDeviceWindowTest::SetUp() {
  // The same path was given to the bus in the constructor. The server listens before the bus
  // starts, so the socket is there for its first announcement.
  qputenv("NXFW_SESSION_SOCKET", SessionSocketPath().toUtf8());
  Session = std::make_unique<TSessionServer>();
  ASSERT_TRUE(Session->Listen());
  ASSERT_TRUE(Bus.start()) << Bus.serverLog();
  // The testbed's devices are what this process sees of /sys and /dev.
  for (const auto& [name, value] : Bus.preloadEnvironment()) {
    // Only the testbed's directory is copied: a preload library cannot take effect in a process
    // that is already running.
    if (name == "UMOCKDEV_DIR") {
      qputenv(name.c_str(), QByteArray::fromStdString(value));
    }
  }
}

void TDeviceWindowTest::TearDown() {
  // The window goes first, while the session it is connected to and the emulated devices still
  // exist.
  Window.reset();
  Session.reset();
  Bus.stop();
  qunsetenv("UMOCKDEV_DIR");
}

void TDeviceWindowTest::StartWindow(const QStringList& settings, const QStringList& arguments,
                                    const QString& language) {
  QStringList lines = {QStringLiteral("[COMMON]"), QStringLiteral("Language=") + language};
  lines += settings;
  Folder.WriteSettings(lines);
  Window = MakeTestWindow(Folder, arguments);
  TMainForm* window = Window->Window.get();
  // As the program wires its session socket to the window.
  QObject::connect(Session.get(), &TSessionServer::devNodesChanged, window,
                   [window] { window->HandleDeviceChange(DBT_DEVNODES_CHANGED); });
  // Fresh spies count from zero, hence the counters reset with them. They are attached before the
  // window is shown so that signals raised from then on are counted.
  Scans = std::make_unique<QSignalSpy>(&window->Registry(), &TDeviceRegistry::scanFinished);
  Updates = std::make_unique<QSignalSpy>(&window->Registry(), &TDeviceRegistry::updateFinished);
  ScansSeen = 0;
  UpdatesSeen = 0;
  Window->Show();
}

// The time limit applies to each of the two waits, so a call can last up to twice timeoutMs.
bool TDeviceWindowTest::WaitForScans(int count, int timeoutMs) {
  // The devices' history lines come as the history answers, after the scan:
  // a scan's lines are all there once those are.
  return WaitForSpy(*Scans, ScansSeen, count, timeoutMs) &&
         WaitUntil([this] { return Registry().LookUpsPending() == 0; }, timeoutMs);
}

// The condition is called repeatedly and once more after the time is up, so it should have no side
// effects; one that becomes true during the last pause still counts.
bool TDeviceWindowTest::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < timeoutMs) {
    QTest::qWait(5);
  }
  return condition();
}

bool TDeviceWindowTest::WaitForUpdates(int count, int timeoutMs) {
  return WaitForSpy(*Updates, UpdatesSeen, count, timeoutMs);
}

TDevEntry* TDeviceWindowTest::Entry(std::int32_t serialNumber) {
  return FindDevice(Registry().Devices, serialNumber);
}

// The kind is part of the identity: a serial number listed under another driver kind is not found.
TDevEntry* TDeviceWindowTest::Entry(const std::string& serialText, DriverKind kind) {
  return FindDevice(Registry().Devices, TDeviceIdentity{kind, serialText});
}

TFWLoaderDevGroup* TDeviceWindowTest::Panel(std::int32_t serialNumber) {
  TDevEntry* entry = Entry(serialNumber);
  return entry == nullptr ? nullptr : PanelOf(*entry);
}

// Matches the whole line, not a part of it, and gives the first occurrence when a line is
// repeated.
int TDeviceWindowTest::LogIndex(std::int32_t device, const std::string& text) const {
  const QString line = QString::fromStdString(LogDeviceColumn(device) + text);
  return static_cast<int>(Log().indexOf(line));
}
