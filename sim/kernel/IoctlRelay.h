#pragma once
// Lets a program's ioctl calls on a presented node reach the pseudo-terminal
// behind it. Under umockdev's preload, ioctl calls on a testbed node go to a
// handler in the testbed's owner; without one they fail with ENOTTY. The
// handler runs every request on the program's side (against the slave end)
// and passes the result back, so FIONREAD, TIOCEXCL, TCFLSH and the rest act
// on the real terminal, and a pseudo-terminal's own answers (ENOTTY for the
// serial-line settings) are what the program gets.
//
// umockdev calls the handlers on its own worker thread. They report the
// opens of a node (and the closes) through a pipe that the host's loop
// reads, so no memory is shared between the threads.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace nxdevsim::kernel {

struct NodeEvent {
  enum Kind : uint32_t { Opened = 1, Closed = 2 };
  uint32_t node = 0;  // the host's number for the node's presentation
  uint32_t kind = 0;
  uint64_t client = 0;  // tells the programs' opens apart
};

class IoctlRelay {
 public:
  // Creates the event pipe; call before the testbed exists, so that its
  // worker thread starts after the pipe is in place.
  static bool start(std::string& error);
  static int eventFd();
  // Every event waiting in the pipe, without blocking.
  static std::vector<NodeEvent> takeEvents();

  // Attaches a handler for the node path (/dev/ttyUSB<n>) whose events carry
  // the given number. Programs that opened the node keep the handler they
  // got even after detach().
  static bool attach(UMockdevTestbed* testbed, const std::string& node, uint32_t nodeNumber,
                     std::string& error);
  static void detach(UMockdevTestbed* testbed, const std::string& node);
};

}  // namespace nxdevsim::kernel
