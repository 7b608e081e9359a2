// SPDX-License-Identifier: Apache-2.0
#pragma once
// The nxdevsim server: listens on the bus socket and answers the driver
// libraries and the control commands. One thread, one poll loop; replies
// leave through the reply scheduler.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/server/Bus.h"
#include "sim/server/KernelHostLink.h"
#include "sim/server/ReplyScheduler.h"
#include "sim/server/SessionNotifier.h"
#include "sim/server/TimerQueue.h"
#include "sim/wire/Frame.h"

namespace nxdevsim::server {

struct ServeOptions {
  std::string stateDir;
  std::string socketPath;
  std::string sessionPath;
  bool verbose = false;
  // When set, the server stops once this process has ended (a test that
  // started it and crashed leaves no server behind).
  int exitWithPid = 0;
  // When set, the kernel device host at this path presents the devices the
  // kernel driver holds (serve --kernel-devices).
  std::string kernelHostPath;
};

class BusServer {
 public:
  // Returns the process exit code: 0 after a stop, non-zero when the server
  // could not start. Messages go to log.
  static int serve(const ServeOptions& options, std::ostream& log);

 private:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    int fd = -1;
    uint64_t id = 0;
    wire::FrameReader reader;
    std::vector<uint8_t> out;
    size_t outStart = 0;
    BusDevice* device = nullptr;  // set while this connection holds a device open
    uint64_t epoch = 0;           // changes at a driver reset: older replies are void
    bool closing = false;
  };

  BusServer(const ServeOptions& options, std::ostream& log);
  ~BusServer();
  bool start(std::unique_ptr<StateStore> store);
  bool startKernelHost();
  void run();

  void acceptConnections();
  void readFrom(Connection& c);
  void handleFrame(Connection& c, wire::Frame& frame);
  void handleOpen(Connection& c, const wire::Frame& frame);
  void handleData(Connection& c, const wire::Frame& frame);
  void handleControl(Connection& c, const wire::Frame& frame);
  // The kernel device host's side of a device's stay on the bus.
  void presentToKernelHost(BusDevice& d);
  void withdrawFromKernelHost(BusDevice& d);
  void updateNodeAccess(BusDevice& d);
  void kernelRequestDone(const wire::KernelDone& done);
  void kernelOpenRefused(uint32_t slot);
  void kernelModemLines(uint32_t slot, bool dtr, bool rts);
  void sendPiece(uint64_t connId, uint64_t epoch, std::vector<uint8_t> bytes);
  void queueFrame(Connection& c, wire::MessageType type, std::span<const uint8_t> payload);
  void flush(Connection& c);
  void closeConnection(Connection& c);
  Connection* connection(uint64_t id);
  void announce();
  void watchOwner();
  void logLine(const std::string& line);

  ServeOptions options_;
  std::ostream& log_;
  SessionNotifier notifier_;
  std::unique_ptr<Bus> bus_;
  std::unique_ptr<ReplyScheduler> replies_;
  TimerQueue timers_;
  std::unique_ptr<KernelHostLink> kernel_;
  // Present requests in flight: request number -> (slot, presence).
  std::map<uint32_t, std::pair<int, uint64_t>> presenting_;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t nextConnection_ = 1;
  int listenFd_ = -1;
  int signalPipe_[2] = {-1, -1};
  bool stopping_ = false;
};

}  // namespace nxdevsim::server
