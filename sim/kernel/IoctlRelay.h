// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lets a program's ioctl calls on a presented node reach the pseudo-terminal
// behind it. Under umockdev's preload, ioctl calls on a testbed node go to a
// handler in the testbed's owner; without one they fail with ENOTTY. The
// handler answers the serial-line settings (TIOCGSERIAL, TIOCSSERIAL) and
// the modem lines (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC) from the port's
// state, as the converter's driver does, and runs every other
// request on the program's side (against the slave end), passing the result
// back, so FIONREAD, TIOCEXCL, TCFLSH and the rest act on the real terminal.
//
// A program's write calls on the node come to the handler as well (the
// preload asks before every write); the handler takes the bytes itself and
// passes them on through a pipe of the node's device, so they never wait in
// the pseudo-terminal. The kernel moves a pseudo-terminal's bytes to its
// other end on a worker thread of its own, which a loaded machine can keep
// off the processor for seconds: long enough for a device to drop a packet
// it got only half of.
//
// umockdev calls the handlers on its own worker thread. They report the
// opens of a node (and the closes) through a pipe that the host's loop
// reads; the one thing both threads use is each port's serial settings,
// which the handlers look up by node number under a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel/SerialPortState.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace nxdevsim::kernel {

struct NodeEvent {
  // LinesChanged: a program set the node's modem lines.
  enum Kind : uint32_t { Opened = 1, Closed = 2, LinesChanged = 3 };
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
  // got even after detach(). The handler owns writesFd (the non-blocking
  // write end of a pipe) from then on, also on failure, and puts the bytes
  // that programs write to the node there; once the read end has been
  // closed, their writes fail with EIO, as on a terminal that hung up. The
  // handler shares the port's serial settings with the host.
  static bool attach(UMockdevTestbed* testbed, const std::string& node, uint32_t nodeNumber,
                     int writesFd, std::shared_ptr<SerialPortState> port, std::string& error);
  static void detach(UMockdevTestbed* testbed, const std::string& node, uint32_t nodeNumber);
};

}  // namespace nxdevsim::kernel
