// SPDX-License-Identifier: Apache-2.0
// The subcommands of fwpack. Each takes the arguments after its name and
// returns the process exit code.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CommandLine.h"

// Exit codes: success, a failed operation (bad image, unreadable file),
// wrong usage.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

int RunBuild(std::span<const std::string> args);
int RunInfo(std::span<const std::string> args);
int RunRandomBody(std::span<const std::string> args);

// "fwpack <command>: <message>" and a hint to the command's help, on stderr.
int UsageError(std::string_view command, std::string_view message);
// "fwpack <command>: error: <message>" on stderr.
int Failure(std::string_view command, std::string_view message);

// Reads a subcommand's arguments: shows `help` for --help, refuses unknown
// options, missing `required` ones and positional arguments beyond
// `positionals`. Returns the exit code when the command ends here, nothing
// when it goes on with `parsed`.
std::optional<int> ReadCommandArgs(std::string_view command, const char* help,
                                   std::span<const std::string> args,
                                   std::span<const TOptionSpec> optionSpecs,
                                   std::initializer_list<const char*> required,
                                   std::size_t positionals, TParsedArgs& parsed);
