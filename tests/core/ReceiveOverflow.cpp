// SPDX-License-Identifier: Apache-2.0
#include "tests/core/ReceiveOverflow.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <linux/netlink.h>

#include <atomic>
#include <cerrno>

namespace {

// Stands in for recvmsg across the whole program, so one armed netlink receive fails with ENOBUFS
// while other calls go on to the next definition. A test arms the failure, triggers a receive,
// then asks whether it was delivered.
std::atomic<bool> Armed{false};
std::atomic<bool> Delivered{false};

bool IsNetlink(int fd) {
  sockaddr_nl address{};
  socklen_t size = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
         address.nl_family == AF_NETLINK;
}

}  // namespace

void FailNextNetlinkReceiveWithOverflow() {
  Delivered.store(false);
  Armed.store(true);
}

bool NetlinkOverflowDelivered() {
  return Delivered.load();
}

// In front of the C library's, for this test program only.
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  using Receive = ssize_t (*)(int, msghdr*, int);
  static const Receive real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "recvmsg"));
  // The exchange lets just one of several racing threads take the failure; the plain load first
  // spares unarmed calls the getsockname.
  if (Armed.load() && IsNetlink(fd) && Armed.exchange(false)) {
    Delivered.store(true);
    errno = ENOBUFS;
    return -1;
  }
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, message, flags);
}
