#include "sim/kernel/NodeHolders.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace nxdevsim::kernel {

namespace {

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

}  // namespace

bool heldByAnotherProcess(const std::string& ptsPath) {
  namespace fs = std::filesystem;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
       process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    if (!isNumber(pid) || pid == self) {
      continue;
    }
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
         fd.increment(fdError)) {
      std::error_code linkError;
      // The host has let go of the master, so the terminal reads
      // "<name> (deleted)" for whoever still holds it; its name can already
      // belong to a new terminal of someone else, which reads "<name>".
      const std::string target = fs::read_symlink(fd->path(), linkError).string();
      if (!linkError && target == ptsPath + " (deleted)") {
        return true;
      }
    }
  }
  return false;
}

}  // namespace nxdevsim::kernel
