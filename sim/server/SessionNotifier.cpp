// SPDX-License-Identifier: Apache-2.0
#include "sim/server/SessionNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace nxdevsim::server {
namespace {

// Sends one fixed line to a Unix socket over a fresh connection for each announcement, and reports
// whether the whole line went out.
constexpr std::string_view kDeviceChangeLine = "devnodes-changed\n";

}  // namespace

bool SessionNotifier::announceDeviceChange() const {
  sockaddr_un addr{};
  // The path must be shorter than sun_path, so that the zeroed addr still ends it with a null
  // byte.
  if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) {
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  bool sent = false;
  // On the non-blocking socket a full backlog fails here at once instead of waiting.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
    ssize_t n = ::send(fd, kDeviceChangeLine.data(), kDeviceChangeLine.size(), MSG_NOSIGNAL);
    sent = n == static_cast<ssize_t>(kDeviceChangeLine.size());
  }
  ::close(fd);
  return sent;
}

}  // namespace nxdevsim::server
