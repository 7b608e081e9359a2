// A desktop notification through the session's notification service, where
// the session has one (over D-Bus); without one nothing happens.
#pragma once

#include <QString>

// Shows `summary` and `body` as the program's notification; false when the
// session has no notification service. Never waits for the notice to show.
bool ShowDesktopNotice(const QString& summary, const QString& body);
