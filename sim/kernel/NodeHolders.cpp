// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/NodeHolders.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace nxdevsim::kernel {

namespace {

namespace fs = std::filesystem;

// Picks the process folders out of /proc, where names such as "self" also occur, and ensures that
// std::stoi gets digits only.
bool isNumber(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

// Gives an empty string when the link cannot be read, for example because the process has just
// ended.
std::string linkOf(const fs::path& descriptor) {
  std::error_code error;
  std::string target = fs::read_symlink(descriptor, error).string();
  return error ? std::string() : target;
}

}  // namespace

// Finds open descriptors by their links under /proc, leaving out this process.
std::vector<Holder> holdersOf(const std::string& ptsPath) {
  std::vector<Holder> holders;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
       process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    if (!isNumber(pid) || pid == self) {
      continue;
    }
    // Kept apart from ec: a process whose descriptors may not be listed is skipped, and the outer
    // walk goes on.
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
         fd.increment(fdError)) {
      const std::string number = fd->path().filename().string();
      if (isNumber(number) && linkOf(fd->path()) == ptsPath) {
        holders.emplace_back(std::stoi(pid), std::stoi(number));
      }
    }
  }
  return holders;
}

// Checks only the recorded descriptors. Linux marks the link of a removed terminal, so
// "/dev/pts/5" must now read "/dev/pts/5 (deleted)"; a descriptor reused for something else does
// not match.
bool stillHeld(const std::vector<Holder>& holders, const std::string& ptsPath) {
  for (const auto& [pid, fd] : holders) {
    const fs::path descriptor = fs::path("/proc") / std::to_string(pid) / "fd" / std::to_string(fd);
    if (linkOf(descriptor) == ptsPath + " (deleted)") {
      return true;
    }
  }
  return false;
}

}  // namespace nxdevsim::kernel
