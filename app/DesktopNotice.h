// SPDX-License-Identifier: Apache-2.0
// A desktop notification through the session's notification service, where
// the session has one (over D-Bus); without one nothing happens.
#pragma once

#include <QString>

class QDBusConnection;

// Shows `summary` and `body` as the program's notification; false when the
// session has no message bus. Never waits for an answer.
bool ShowDesktopNotice(const QString& summary, const QString& body);
// The same on `bus`.
bool ShowDesktopNotice(QDBusConnection& bus, const QString& summary, const QString& body);
