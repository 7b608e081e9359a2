// SPDX-License-Identifier: Apache-2.0
// fwpack: builds and inspects firmware images in the format the loader reads,
// and makes deterministic demo bodies.
#include <cstdio>
#include <string>
#include <string_view>

#include <vector>
#include "BuildVersion.h"

#include "messages/Language.h"
#include "tools/fwpack/Commands.h"

namespace {

// Picks the command from the first argument and passes the rest on. Help and version are answered
// in main itself; other names are looked up in Commands, and the status the matching function
// returns becomes that of the program.
constexpr char Help[] =
    "Usage: fwpack <command> [options]\n"
    "\n"
    "Builds and inspects firmware images for the firmware loader.\n"
    "\n"
    "Commands:\n"
    "  build        write an image from a version text, an optional date and a body\n"
    "  info         show an image's header, check it as the loader does\n"
    "  random-body  write a deterministic pseudo-random body for demos and tests\n"
    "  help         show this text\n"
    "  version      show the version (also --version)\n"
    "\n"
    "Run 'fwpack <command> --help' for the options of a command.\n"
    "Exit status: 0 success, 1 failure (bad image, unreadable file), 2 wrong usage.\n";

struct TCommand {
  std::string_view Name;
  int (*Run)(std::span<const std::string>);
};

// Names are matched exactly, including case. A new command needs an entry here and a line in Help,
// which is not built from this table.
constexpr TCommand Commands[] = {
    {"build", RunBuild},
    {"info", RunInfo},
    {"random-body", RunRandomBody},
};

}  // namespace

int main(int argc, char** argv) {
  // The loader's messages are shown in English.
  CurrentLanguage = LanguageEnglish;
  // With no command the help goes to stderr with the usage status, whereas help that was asked for
  // goes to stdout with success.
  if (argc < 2) {
    std::fputs(Help, stderr);
    return ExitUsage;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    std::fputs(Help, stdout);
    return ExitOk;
  }
  if (name == "version" || name == "--version") {
    std::printf("fwpack %s\n", NXFW_VERSION_LINE);
    return ExitOk;
  }
  // argc is at least 2 here, so the range is valid, and empty when only the command was given. The
  // vector must outlive the call, since the command receives just a span over it.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const TCommand& command : Commands) {
    if (name == command.Name) {
      return command.Run(args);
    }
  }
  std::fprintf(stderr, "fwpack: unknown command '%s'\nRun 'fwpack --help' for the commands.\n",
               argv[1]);
  return ExitUsage;
}
