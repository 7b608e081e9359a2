// SPDX-License-Identifier: Apache-2.0
// The desktop notice at the end of a batch, through a real message bus of
// the test's own (dbus-daemon) with a stand-in notification service on it;
// and nothing at all without a bus.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "app/DesktopNotice.h"

namespace {

// Takes notices as a desktop's notification service does.
class TNoticeService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList Summaries;
  QStringList Bodies;

 public slots:
  // QtDBus builds the method's D-Bus signature from these parameter types, so they must stay as
  // they are even where the value is unused; a call with another signature would not reach the
  // slot. The returned id starts at 1, because the summary is added before the size is taken.
  uint Notify(const QString& /*application*/, uint /*replaces*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    Summaries << summary;
    Bodies << body;
    return static_cast<uint>(Summaries.size());
  }
};

TEST(DesktopNotice, ReachesTheSessionsNotificationService) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) {
    GTEST_SKIP() << "dbus-daemon is not installed";
  }
  QProcess bus;
  // With --nofork the daemon stays the process that QProcess started, so kill() below ends it. The
  // address goes to descriptor 1, the standard output read here.
  bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForStarted(5000));
  // Waits for a whole line, so that readLine cannot return half an address.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 5000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();

  // Service and program get separate named connections, so the notice really crosses the bus. Qt
  // keeps connections by name, and a repeated name would give back the existing one.
  QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("notices"));
  ASSERT_TRUE(service.isConnected());
  TNoticeService notices;
  // The object is in place before the service name is claimed, so whoever finds the name also
  // finds the object.
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

  QDBusConnection program = QDBusConnection::connectToBus(address, QStringLiteral("program"));
  ASSERT_TRUE(program.isConnected());
  EXPECT_TRUE(ShowDesktopNotice(program, QStringLiteral("Loader"),
                                QStringLiteral("Updates finished: done 2, failed 1")));
  // The slot runs from this thread's event loop, which qWaitFor keeps turning; a plain sleep would
  // never let the notice arrive.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !notices.Summaries.isEmpty(); }, 5000));
  EXPECT_EQ(notices.Summaries, QStringList{QStringLiteral("Loader")});
  EXPECT_EQ(notices.Bodies, QStringList{QStringLiteral("Updates finished: done 2, failed 1")});

  QDBusConnection::disconnectFromBus(QStringLiteral("program"));
  QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
  bus.kill();
  bus.waitForFinished(5000);
}

TEST(DesktopNotice, WithoutABusNothingHappens) {
  // No socket exists at this path, so what comes back is a connection object that is not
  // connected.
  QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("none"));
  EXPECT_FALSE(ShowDesktopNotice(none, QStringLiteral("Loader"), QStringLiteral("body")));
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace

#include "DesktopNoticeTest.moc"
