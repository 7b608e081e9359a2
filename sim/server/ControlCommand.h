// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control commands of a running bus, parsed from a command line. The
// same parser checks a command in the nxdevsim client, before anything is
// sent, and again in the server, which carries it out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/device/DeviceProfile.h"

namespace nxdevsim::server {

struct PlugCommand {
  device::DeviceProfile profile;
};
struct UnplugCommand {
  std::string serial;
};
struct ReplugCommand {
  std::string serial;
  uint32_t afterMs = 0;  // how long the device stays away (the client waits)
};
// A hub reset: the devices leave the bus together and come back within a
// few milliseconds in the order given, which is the order the kernel probes
// them in (and numbers their ttyUSB nodes in).
struct ResetCommand {
  std::vector<std::string> serials;
};
struct ListCommand {};
struct DumpFlashCommand {
  std::string serial;
  std::string outPath;  // "-" for standard output
};
struct FaultCommand {
  std::string serial;
  std::vector<std::string> faultTexts;  // replaces every fault; none clears them
};
struct StopCommand {};
// The environment that runs a program under the kernel device testbed.
struct KernelEnvCommand {};

using ControlCommand =
    std::variant<PlugCommand, UnplugCommand, ReplugCommand, ResetCommand, ListCommand,
                 DumpFlashCommand, FaultCommand, StopCommand, KernelEnvCommand>;

// args[0] is the subcommand. Nullopt with a message for a bad command line.
std::optional<ControlCommand> parseControlCommand(const std::vector<std::string>& args,
                                                  std::string& error);

std::string_view controlUsage();
std::string_view faultUsage();

}  // namespace nxdevsim::server
