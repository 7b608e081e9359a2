// SPDX-License-Identifier: Apache-2.0
#pragma once
// The kernel device host: owns a umockdev testbed and presents in it the
// FTDI devices that the bus server says the kernel's serial driver holds, as
// USB devices with a ttyUSB node, for programs run under umockdev's preload
// with UMOCKDEV_DIR naming the testbed. It must itself run under the preload
// (umockdev sends its uevents only from there); nxdevsim serve
// --kernel-devices starts it so, with its control channel on a descriptor.
//
// One thread, one poll loop (which also serves GLib's default context);
// umockdev serves the nodes' ioctl handlers on a worker thread of its own.

#include <poll.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/NodeHolders.h"
#include "sim/kernel/PresentedDevice.h"
#include "sim/wire/Frame.h"
#include "sim/wire/KernelMessages.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace nxdevsim::kernel {

struct HostOptions {
  int controlFd = -1;
  std::string busSocket;
  bool verbose = false;
};

class KernelHost {
 public:
  // Runs until the control channel closes or SIGTERM comes; the exit code.
  static int run(const HostOptions& options, std::ostream& log);

  ~KernelHost();
  KernelHost(const KernelHost&) = delete;
  KernelHost& operator=(const KernelHost&) = delete;

 private:
  KernelHost(const HostOptions& options, std::ostream& log) : options_(options), log_(log) {}
  bool start();
  void loop();
  void end();
  void serveGlibAndPoll(std::vector<pollfd>& fds, int timeoutMs);

  void readControl();
  void handle(const wire::Frame& frame);
  void present(const wire::KernelPresent& request);
  void withdraw(const wire::KernelWithdraw& request);
  void setAccess(const wire::KernelNodeState& request);
  void reply(const wire::KernelDone& done);
  void takeNodeEvents();
  // A program opened or closed the node (or set its lines): the lines follow
  // as the driver drives them, and the bus hears of every change.
  void followModemLines(uint32_t slot, PresentedDevice& d, uint32_t kind);
  void reportModemLines(uint32_t slot, PresentedDevice& d);

  void unplug(uint32_t slot);
  bool attachHandler(PresentedDevice& d, std::string& error);
  // Numbers of devices that have gone stay taken while a program still
  // holds their old node open.
  int lowestFreeNumber();
  // The device presented at that node, with its bus slot; null when gone.
  std::pair<uint32_t, PresentedDevice*> byNodeNumber(uint32_t nodeNumber);
  void note(const std::string& text);
  void warn(const std::string& text);

  HostOptions options_;
  std::ostream& log_;
  UMockdevTestbed* testbed_ = nullptr;
  std::string root_;
  wire::FrameReader control_;
  std::map<uint32_t, std::unique_ptr<PresentedDevice>> devices_;  // by bus slot
  // Gone devices' numbers and terminals, with the programs that held them
  // when they went, while any of those may still hold them.
  struct Lingering {
    int number;
    std::string terminal;
    std::vector<Holder> holders;
  };
  std::vector<Lingering> lingering_;
  uint32_t lastNodeNumber_ = 0;
  // Programs' opens of a node that have not been closed yet; ending, the
  // host waits a moment for them (see end()).
  // By client, with the node number it opened.
  std::map<uint64_t, uint32_t> openByPrograms_;
  bool ending_ = false;
};

}  // namespace nxdevsim::kernel
