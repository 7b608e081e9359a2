// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <string>

#include "tools/fwpack/Commands.h"

// Gives the commands a common way to check arguments and end with a message. ReadCommandArgs
// returns an exit status when the command is finished and nullopt when it should go on. UsageError
// and Failure return the status matching their message, so a caller can return their result
// directly.
int UsageError(std::string_view command, std::string_view message) {
  const std::string c(command);
  const std::string m(message);
  std::fprintf(stderr, "fwpack %s: %s\nRun 'fwpack %s --help' for its options.\n", c.c_str(),
               m.c_str(), c.c_str());
  return ExitUsage;
}

int Failure(std::string_view command, std::string_view message) {
  // A string_view need not end in a zero byte, which %s requires, hence the copies.
  const std::string c(command);
  const std::string m(message);
  std::fprintf(stderr, "fwpack %s: error: %s\n", c.c_str(), m.c_str());
  return ExitFailure;
}

std::optional<int> ReadCommandArgs(std::string_view command, const char* help,
                                   std::span<const std::string> args,
                                   std::span<const TOptionSpec> optionSpecs,
                                   std::initializer_list<const char*> required,
                                   std::size_t positionals, TParsedArgs& parsed) {
  std::string error;
  if (!ParseArgs(args, optionSpecs, parsed, error)) {
    return UsageError(command, error);
  }
  // Tested before the required options, so --help works without them.
  if (parsed.Has("--help")) {
    std::fputs(help, stdout);
    return ExitOk;
  }
  if (parsed.Positional.size() > positionals) {
    // The first surplus argument sits at the index equal to the limit.
    return UsageError(command, "unexpected argument '" + parsed.Positional[positionals] + "'");
  }
  for (const char* option : required) {
    if (!parsed.Has(option)) {
      return UsageError(command, std::string("option '") + option + "' is required");
    }
  }
  return std::nullopt;
}
