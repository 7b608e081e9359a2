// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/TtyNode.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace nxdevsim::kernel {

std::unique_ptr<TtyNode> TtyNode::create(const std::string& rootDir, int number,
                                         std::string& error) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) {
      ::close(master);
    }
    return nullptr;
  }
  // Settings made through the master are the slave's: bytes pass unchanged
  // both ways (no echo, no line editing, no CR/LF translation) even before
  // the program opening the node sets its own. Like a ttyUSB port (and
  // unlike a new pseudo-terminal) it hangs up on close, dropping the modem
  // lines at the last close, until a program clears HUPCL.
  termios tio{};
  if (::tcgetattr(master, &tio) == 0) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= HUPCL;
    ::tcsetattr(master, TCSANOW, &tio);
  }
  char name[128];
  const int slave = ::ptsname_r(master, name, sizeof(name)) == 0
                        ? ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                        : -1;
  if (slave < 0) {
    error = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  // The hold is parked in a socket of the host's own, in flight: it keeps
  // the slave open as before, yet no process lists it among its open files,
  // as no process holds a real adapter's node while nobody has it open.
  const int hold = parkHold(slave, error);
  ::close(slave);
  if (hold < 0) {
    ::close(master);
    return nullptr;
  }
  const auto devDir = std::filesystem::path(rootDir) / "dev";
  std::error_code ec;
  std::filesystem::create_directories(devDir, ec);
  const std::string link = (devDir / ("ttyUSB" + std::to_string(number))).string();
  ::unlink(link.c_str());  // left by a host that did not end cleanly
  if (::symlink(name, link.c_str()) != 0) {
    error = "cannot create " + link + ": " + std::strerror(errno);
    ::close(hold);
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<TtyNode>(new TtyNode(master, hold, link, name));
}

int TtyNode::parkHold(int slave, std::string& error) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make a socket pair: ") + std::strerror(errno);
    return -1;
  }
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &slave, sizeof(int));
  const bool sent = ::sendmsg(pair[0], &message, MSG_NOSIGNAL) == 1;
  const int sendError = errno;
  // The sending end goes; the message, and the slave with it, stays queued
  // at the receiving end until that is closed.
  ::close(pair[0]);
  if (!sent) {
    error = std::string("cannot park the pseudo-terminal: ") + std::strerror(sendError);
    ::close(pair[1]);
    return -1;
  }
  return pair[1];
}

TtyNode::~TtyNode() {
  hangUp();
}

bool TtyNode::refuseOpens(bool refuse) {
  int lock = refuse ? 1 : 0;
  return master_ >= 0 && ::ioctl(master_, TIOCSPTLCK, &lock) == 0;
}

void TtyNode::hangUp() {
  if (master_ >= 0) {
    // The host alone holds the master: closing it hangs the slave up, for
    // the programs that hold it (and for the host's own hold, which goes
    // next).
    ::close(master_);
    master_ = -1;
  }
  if (hold_ >= 0) {
    ::close(hold_);
    hold_ = -1;
  }
  if (!link_.empty()) {
    ::unlink(link_.c_str());
    link_.clear();
  }
}

}  // namespace nxdevsim::kernel
