// SPDX-License-Identifier: Apache-2.0
// Runs the real fwpack executable of the build tree.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TFwpackRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs the fwpack of this build with `args` and waits for it to end.
TFwpackRun RunFwpack(const std::vector<std::string>& args);

// The "Name: value" lines of `fwpack info`, by name, values trimmed.
std::map<std::string, std::string> InfoFields(const std::string& out);
