// SPDX-License-Identifier: Apache-2.0
#pragma once
// The client side of the control commands: sends a checked command line to a
// running server and prints or stores what comes back.

#include <string>
#include <vector>

#include "sim/server/ControlCommand.h"

namespace nxdevsim::tool {

// Returns the process exit code.
int runControl(const std::string& socketPath, const std::vector<std::string>& args,
               const server::ControlCommand& command);

}  // namespace nxdevsim::tool
