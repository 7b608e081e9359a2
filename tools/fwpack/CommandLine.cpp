// SPDX-License-Identifier: Apache-2.0
#include "tools/fwpack/CommandLine.h"

#include <charconv>

// Sorts command-line arguments into option values and positional ones, and converts numbers.
// ParseArgs goes through the arguments once and uses FindSpec to turn an alias into its long name,
// the key that Has and Get look up later. It stops at the first fault, leaving what it had read
// until then in the result.
std::optional<std::string> TParsedArgs::Get(std::string_view name) const {
  const auto it = Values.find(name);
  if (it == Values.end()) {
    return std::nullopt;
  }
  return it->second;
}

namespace {

const TOptionSpec* FindSpec(std::span<const TOptionSpec> optionSpecs, std::string_view name) {
  for (const TOptionSpec& optionSpec : optionSpecs) {
    if (name == optionSpec.Name || (!optionSpec.Alias.empty() && name == optionSpec.Alias)) {
      return &optionSpec;
    }
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(std::span<const std::string> args, std::span<const TOptionSpec> optionSpecs,
               TParsedArgs& parsed, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as positional, while "-5" is looked up as an option.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inlineValue;
    // Only long options split, at the first '=': "--date=a=b" gives the value "a=b", and "-o=x" is
    // unknown.
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const TOptionSpec* optionSpec = FindSpec(optionSpecs, name);
    if (optionSpec == nullptr) {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    const std::string key(optionSpec->Name);
    // The long name is compared, so "-o a --output b" is a repeat too.
    if (parsed.Has(key)) {
      error = "option '" + key + "' is given more than once";
      return false;
    }
    if (!optionSpec->TakesValue) {
      if (inlineValue) {
        error = "option '" + key + "' takes no value";
        return false;
      }
      parsed.Values[key] = "";
      continue;
    }
    if (inlineValue) {
      parsed.Values[key] = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even "--help".
      parsed.Values[key] = args[++i];
    } else {
      error = "option '" + key + "' needs a value";
      return false;
    }
  }
  return true;
}

bool ParseUnsigned(std::string_view text, unsigned long long& value) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) {
    return false;
  }
  const char* end = text.data() + text.size();
  // Signs, spaces and overflow fail, and so does "12x", but that one leaves 12 in `value`.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}
