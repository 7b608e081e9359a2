// SPDX-License-Identifier: Apache-2.0
// Without a device emulator on the kernel's side (the kernel serial tests of
// tests/e2e have one), only the monitor's own life is tested here: it starts where a source exists,
// reports failure quietly where none does, and tears down cleanly either way;
// and events the kernel dropped for it count as a change.
#include "core/UdevMonitor.h"

#include "tests/core/ReceiveOverflow.h"
#include "tests/core/TestSupport.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>

#include <cstdlib>
#include <string>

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

// Wakes every netlink socket of this process with a datagram that no
// monitor takes for an event (it comes from no kernel and no daemon).
int WakeNetlinkSockets() {
  const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (sender < 0) {
    return 0;
  }
  int woken = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (dirent* item = fds != nullptr ? readdir(fds) : nullptr) {
    const int fd = std::atoi(item->d_name);
    sockaddr_nl address{};
    socklen_t size = sizeof address;
    if (fd == sender || item->d_name[0] == '.' ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.nl_family != AF_NETLINK || address.nl_pid == 0) {
      continue;
    }
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = address.nl_pid;
    const char junk[] = "not an event";
    woken += sendto(sender, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
  }
  if (fds != nullptr) {
    closedir(fds);
  }
  close(sender);
  return woken;
}

TEST(UdevMonitorTest, EventsDroppedByTheKernelCountAsAChange) {
  EnsureCoreApplication();
  TUdevMonitor monitor;
  if (!monitor.Start()) {
    GTEST_SKIP() << "no device event source here";
  }
  QSignalSpy changes(&monitor, &TUdevMonitor::devNodesChanged);
  FailNextNetlinkReceiveWithOverflow();
  if (WakeNetlinkSockets() == 0) {
    GTEST_SKIP() << "the monitor's socket cannot be woken here";
  }
  for (int i = 0; i < 100 && !NetlinkOverflowDelivered(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(NetlinkOverflowDelivered());
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 1);

  // A datagram that is no event of ours is not a change.
  changes.clear();
  ASSERT_GT(WakeNetlinkSockets(), 0);
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(changes.count(), 0);
}

}  // namespace
