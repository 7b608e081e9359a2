// The subcommands of fwpack. Each takes the arguments after its name and
// returns the process exit code.
#pragma once

#include <span>
#include <string>
#include <string_view>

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
