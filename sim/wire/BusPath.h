// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the emulator's bus and the application's session socket live, by the
// same rule on both sides: an explicit environment variable, else the
// per-user runtime folder.

#include <string>

namespace nxdevsim::wire {

// $XDG_RUNTIME_DIR, or /tmp/runtime-<user name> when it is unset.
std::string runtimeDir();

// $NXFW_SIMBUS, else <runtime dir>/nxdevsim.sock.
std::string defaultBusPath();

// $NXFW_SESSION_SOCKET, else <runtime dir>/nxfwloader.session.
std::string defaultSessionPath();

}  // namespace nxdevsim::wire
