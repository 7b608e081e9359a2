// SPDX-License-Identifier: Apache-2.0
#include "bench/common/BusEnvironment.h"

#include <QFile>

// Starts from a copy of the system's environment and overrides single variables in it; insert
// replaces a value of the same name, so the bus's preload entries, added last, win over the ones
// before.
TBusEnvironment::TBusEnvironment(const nxfw::testkit::SimBus& bus)
    : Environment(QProcessEnvironment::systemEnvironment()) {
  // XDG_RUNTIME_DIR is expected to be open to its owner alone, mode 0700.
  QFile::setPermissions(Runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Environment.insert("XDG_RUNTIME_DIR", Runtime.path());
  Environment.insert("NXFW_SIMBUS", QString::fromStdString(bus.socketPath()));
  Environment.insert("NXFW_SESSION_SOCKET", QString::fromStdString(bus.sessionSocket()));
  Environment.insert("LD_LIBRARY_PATH", QString::fromStdString(bus.libraryDir()));
  for (const auto& [name, value] : bus.preloadEnvironment()) {
    Environment.insert(QString::fromStdString(name), QString::fromStdString(value));
  }
}
