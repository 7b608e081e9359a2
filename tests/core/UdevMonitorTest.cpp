// Without a device emulator on the kernel's side (the kernel serial tests of
// tests/e2e have one), only the monitor's own life is tested here: it starts where a source exists,
// reports failure quietly where none does, and tears down cleanly either way.
#include "core/UdevMonitor.h"

#include "tests/core/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(UdevMonitorTest, StartReportsItsSourceOrFailsQuietly) {
  EnsureCoreApplication();
  TUdevMonitor monitor;
  EXPECT_FALSE(monitor.IsRunning());
  const bool started = monitor.Start();
  RecordProperty("source", started ? monitor.SourceName().toStdString() : "none");
  EXPECT_EQ(monitor.IsRunning(), started);
  if (started) {
    EXPECT_TRUE(monitor.SourceName() == QLatin1String("udev") ||
                monitor.SourceName() == QLatin1String("kernel") ||
                monitor.SourceName() == QLatin1String("kernel+udev"))
        << monitor.SourceName().toStdString();
    // Starting again keeps the one monitor.
    const QString source = monitor.SourceName();
    EXPECT_TRUE(monitor.Start());
    EXPECT_EQ(monitor.SourceName(), source);
  } else {
    EXPECT_TRUE(monitor.SourceName().isEmpty());
  }
  // Events, if any arrive, are handled in the event loop without harm.
  QSignalSpy changes(&monitor, &TUdevMonitor::devNodesChanged);
  QCoreApplication::processEvents();
  EXPECT_TRUE(changes.isValid());
}

TEST(UdevMonitorTest, ManyMonitorsComeAndGo) {
  EnsureCoreApplication();
  for (int i = 0; i < 20; ++i) {
    auto* monitor = new TUdevMonitor;
    monitor->Start();
    delete monitor;
  }
}

}  // namespace
