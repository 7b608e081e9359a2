#include "sim/kernel/TtyNode.h"

#include <fcntl.h>
#include <sys/ioctl.h>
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
  // the program opening the node sets its own.
  termios tio{};
  if (::tcgetattr(master, &tio) == 0) {
    ::cfmakeraw(&tio);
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
  const auto devDir = std::filesystem::path(rootDir) / "dev";
  std::error_code ec;
  std::filesystem::create_directories(devDir, ec);
  const std::string link = (devDir / ("ttyUSB" + std::to_string(number))).string();
  ::unlink(link.c_str());  // left by a host that did not end cleanly
  if (::symlink(name, link.c_str()) != 0) {
    error = "cannot create " + link + ": " + std::strerror(errno);
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<TtyNode>(new TtyNode(master, slave, link, name));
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
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
  if (!link_.empty()) {
    ::unlink(link_.c_str());
    link_.clear();
  }
}

}  // namespace nxdevsim::kernel
