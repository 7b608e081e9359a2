// SPDX-License-Identifier: Apache-2.0
// A small command-line reader for the subcommands of fwpack: long options
// with a value ("--size 16", "--size=16"), short aliases ("-o FILE"), flags
// ("--help") and positional arguments.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TOptionSpec {
  std::string_view Name;   // "--output"
  std::string_view Alias;  // "-o", or empty
  bool TakesValue = true;
};

struct TParsedArgs {
  std::map<std::string, std::string, std::less<>> Values;  // by Name; "" for flags
  std::vector<std::string> Positional;

  bool Has(std::string_view name) const { return Values.contains(name); }
  std::optional<std::string> Get(std::string_view name) const;
};

// Reads `args` against `optionSpecs`. On a fault returns false with a message such
// as "unknown option '--foo'" in `error`. "--" ends the options.
bool ParseArgs(std::span<const std::string> args, std::span<const TOptionSpec> optionSpecs,
               TParsedArgs& parsed, std::string& error);

// A decimal or 0x-prefixed hexadecimal unsigned number, nothing else.
bool ParseUnsigned(std::string_view text, unsigned long long& value);
