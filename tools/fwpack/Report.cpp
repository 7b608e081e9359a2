#include <cstdio>
#include <string>

#include "tools/fwpack/Commands.h"

int UsageError(std::string_view command, std::string_view message) {
  const std::string c(command);
  const std::string m(message);
  std::fprintf(stderr, "fwpack %s: %s\nRun 'fwpack %s --help' for its options.\n", c.c_str(),
               m.c_str(), c.c_str());
  return ExitUsage;
}

int Failure(std::string_view command, std::string_view message) {
  const std::string c(command);
  const std::string m(message);
  std::fprintf(stderr, "fwpack %s: error: %s\n", c.c_str(), m.c_str());
  return ExitFailure;
}
