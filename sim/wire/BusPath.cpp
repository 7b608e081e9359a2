// SPDX-License-Identifier: Apache-2.0
#include "sim/wire/BusPath.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace nxdevsim::wire {
namespace {

// Builds the default socket paths as plain text, giving a specific environment variable precedence
// over a name inside the per-user runtime folder. A variable that is set but empty counts as unset
// throughout. No folder is created or checked here.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::string userName() {
  // getpwuid_r puts the strings of the entry into this buffer, so the name must be copied into the
  // result before the buffer goes away.
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  // Without a password entry the numeric id still gives each user a separate folder, such as
  // runtime-1000.
  return std::to_string(geteuid());
}

}  // namespace

std::string runtimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') {
    return xdg;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? std::string(tmp) : std::string("/tmp");
  // Turns "/var/tmp//" into "/var/tmp"; the size test keeps a lone "/" from becoming empty.
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  return base + "/runtime-" + userName();
}

std::string defaultBusPath() {
  return envOr("NXFW_SIMBUS", runtimeDir() + "/nxdevsim.sock");
}

std::string defaultSessionPath() {
  return envOr("NXFW_SESSION_SOCKET", runtimeDir() + "/nxfwloader.session");
}

}  // namespace nxdevsim::wire
