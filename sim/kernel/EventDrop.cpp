// SPDX-License-Identifier: Apache-2.0
// Device events for a listener that does not read are dropped, as the
// kernel drops them for a full socket, instead of ending the host: the
// testbed library sends each event to every listener's socket without
// waiting and gives up on the whole process when one is full. This
// definition stands in front of the C library's for the whole host; it
// passes everything else through unchanged.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "sim/kernel/EventDrop.h"

namespace {

std::atomic<unsigned long> Dropped{0};

using SendMsg = ssize_t (*)(int, const msghdr*, int);

SendMsg RealSendMsg() {
  static const SendMsg real = reinterpret_cast<SendMsg>(dlsym(RTLD_NEXT, "sendmsg"));
  return real;
}

// A listener's event socket in the testbed: ".../event<number>", which the
// sending socket is connected to.
bool ToEventSocket(int fd) {
  sockaddr_un address{};
  socklen_t size = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      address.sun_family != AF_UNIX || size <= offsetof(sockaddr_un, sun_path)) {
    return false;
  }
  const std::size_t length = strnlen(address.sun_path, size - offsetof(sockaddr_un, sun_path));
  const std::string_view path(address.sun_path, length);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view prefix = "event";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (const char c : name.substr(prefix.size())) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

ssize_t MessageLength(const msghdr* msg) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < msg->msg_iovlen; ++i) {
    total += msg->msg_iov[i].iov_len;
  }
  return static_cast<ssize_t>(total);
}

}  // namespace

namespace nxdevsim::kernel {

unsigned long droppedEvents() {
  return Dropped.load();
}

}  // namespace nxdevsim::kernel

extern "C" ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
  const SendMsg real = RealSendMsg();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t sent = real(fd, msg, flags);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) &&
      ToEventSocket(fd)) {
    Dropped.fetch_add(1);
    return MessageLength(msg);
  }
  return sent;
}
