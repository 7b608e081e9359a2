// SPDX-License-Identifier: Apache-2.0
// nxdevsim: the device emulator. "serve" runs the simulated bus; every other
// command is sent to a running server.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "sim/device/DeviceProfile.h"
#include "sim/server/BusServer.h"
#include "sim/server/ControlCommand.h"
#include "sim/tool/ControlClient.h"
#include "sim/wire/BusPath.h"

namespace {

using nxdevsim::server::controlUsage;

// Splits the command line between the two roles of the program. main first takes out --socket
// wherever it stands, answers help without needing a socket, and then passes the remaining words
// either to serve or through parseControlCommand to runControl. Usage errors end with 2 and print
// the usage text, which keeps them apart from the 1 that runControl returns when no server
// answers.
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
  std::cerr << "nxdevsim: " << message << "\n\n" << controlUsage();
  return kExitUsage;
}

// The kernel device host is installed beside nxdevsim.
std::string kernelHostPath() {
  std::error_code ec;
  // The error_code overload does not throw. When the link cannot be read, the bare name is
  // returned; otherwise /opt/sim/nxdevsim gives /opt/sim/nxdevsim-kernel.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("nxdevsim-kernel") : (self.parent_path() / "nxdevsim-kernel").string();
}

int serve(const std::vector<std::string>& args, std::string socketPath) {
  nxdevsim::server::ServeOptions options;
  options.socketPath = std::move(socketPath);
  // Starts at 1 because args[0] is the word "serve" itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (a == "--kernel-devices") {
      options.kernelHostPath = kernelHostPath();
      continue;
    }
    // An option that is last and lacks its value fails this test and falls through to the
    // "unexpected" error at the end of the loop.
    if (a == "--exit-with" && i + 1 < args.size()) {
      // The limit is the largest 32-bit signed value, so the cast to int below cannot change the
      // number.
      auto pid = nxdevsim::device::parseNumberText(args[++i], 0x7FFFFFFF);
      if (!pid || *pid == 0) {
        return usageError("serve: --exit-with needs a process id");
      }
      options.exitWithPid = static_cast<int>(*pid);
      continue;
    }
    if ((a == "--state" || a == "--session") && i + 1 < args.size()) {
      (a == "--state" ? options.stateDir : options.sessionPath) = args[++i];
      continue;
    }
    return usageError("serve: unexpected \"" + a + "\"");
  }
  // Checked after the loop, so the options can come in any order.
  if (options.stateDir.empty()) {
    return usageError("serve: --state DIR is required");
  }
  if (options.sessionPath.empty()) {
    options.sessionPath = nxdevsim::wire::defaultSessionPath();
  }
  return nxdevsim::server::BusServer::serve(options, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string socketPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--socket" || a.starts_with("--socket=")) {
      if (a == "--socket" && i + 1 >= argc) {
        return usageError("--socket needs a path");
      }
      // The 9 is the length of "--socket=", so "--socket=/tmp/bus" yields "/tmp/bus". When the
      // option is repeated the last one wins, and an empty value leads to the default path below.
      socketPath = a == "--socket" ? argv[++i] : a.substr(9);
      continue;
    }
    args.push_back(std::move(a));
  }
  if (args.empty()) {
    return usageError("no command given");
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::cout << controlUsage() << '\n' << nxdevsim::server::faultUsage();
    return 0;
  }
  if (socketPath.empty()) {
    socketPath = nxdevsim::wire::defaultBusPath();
  }
  if (args[0] == "serve") {
    return serve(args, socketPath);
  }
  std::string error;
  // The command is parsed here before any connection is made, so a mistyped one fails without a
  // server. The server still receives the original words; the parsed form tells runControl what to
  // do on this side.
  auto command = nxdevsim::server::parseControlCommand(args, error);
  if (!command) {
    return usageError(error);
  }
  return nxdevsim::tool::runControl(socketPath, args, *command);
}
