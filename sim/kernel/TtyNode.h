// SPDX-License-Identifier: Apache-2.0
#pragma once
// The node of one presented serial device: a pseudo-terminal whose slave end
// programs open as /dev/ttyUSB<n> through the testbed (a link in its dev/
// folder), while the host keeps the master end and answers for the device.
// The host owns the master, so a number is free again once its device has
// gone. It holds the slave end open as well: a master whose slave nobody
// holds reports a hang-up without end, and telling that apart from a program
// that has just opened the node again (or reached its terminal by another
// name) is a race; with the slave held, the master is read whenever it has
// bytes. The hold is a descriptor in flight in a socket of the host's, so
// no process shows it among its open files: to whoever looks through /proc
// the node is held only by the programs that opened it.

#include <memory>
#include <string>

namespace nxdevsim::kernel {

class TtyNode {
 public:
  // rootDir is the testbed's root; the node is <rootDir>/dev/ttyUSB<number>.
  static std::unique_ptr<TtyNode> create(const std::string& rootDir, int number,
                                         std::string& error);
  ~TtyNode();
  TtyNode(const TtyNode&) = delete;
  TtyNode& operator=(const TtyNode&) = delete;

  int master() const { return master_; }
  // The terminal's own name, e.g. /dev/pts/7.
  const std::string& terminalName() const { return terminal_; }
  bool hungUp() const { return master_ < 0; }

  // A refusing node fails every new open with EIO (a locked pseudo-terminal);
  // programs that hold it open keep it.
  bool refuseOpens(bool refuse);

  // What a program holding the node sees when the device is pulled out:
  // reads end, writes fail with EIO, poll reports a hang-up. The link goes.
  void hangUp();

 private:
  TtyNode(int master, int hold, std::string link, std::string terminal)
      : master_(master), hold_(hold), link_(std::move(link)), terminal_(std::move(terminal)) {}
  // A socket holding `slave` in flight (the caller closes its own copy);
  // -1 with `error`.
  static int parkHold(int slave, std::string& error);

  int master_;
  int hold_;
  std::string link_;
  std::string terminal_;
};

}  // namespace nxdevsim::kernel
