// SPDX-License-Identifier: Apache-2.0
#include "app/DesktopNotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

bool ShowDesktopNotice(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return ShowDesktopNotice(bus, summary, body);
}

bool ShowDesktopNotice(QDBusConnection& bus, const QString& summary, const QString& body) {
  if (!bus.isConnected()) {
    return false;
  }
  // Sent without waiting for an answer: a session without the service
  // answers with an error nobody reads, and a stalled one holds up nothing.
  QDBusMessage notify =
      QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
  // Application, notice to replace (none), icon, summary, body, actions,
  // hints, time-out (the server's own).
  notify << QCoreApplication::applicationName() << 0u << QString() << summary << body
         << QStringList() << QVariantMap() << -1;
  return bus.send(notify);
}
