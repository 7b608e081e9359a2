// SPDX-License-Identifier: Apache-2.0
// What a program under benchmark needs to reach an emulated bus: a private
// runtime folder (its lock and session socket) and the bus's variables.
#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "tests/sim/SimBus.h"

class TBusEnvironment {
 public:
  explicit TBusEnvironment(const nxfw::testkit::SimBus& bus);
  // The system's environment with the bus's and the runtime folder's
  // variables, and the preload for kernel devices where the bus has it.
  const QProcessEnvironment& Variables() const { return Environment; }

 private:
  QTemporaryDir Runtime;
  QProcessEnvironment Environment;
};
