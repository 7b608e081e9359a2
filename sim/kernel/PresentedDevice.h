// SPDX-License-Identifier: Apache-2.0
#pragma once
// One device the host presents: its bus channel (opened like a driver
// library opens a device) and its node's pseudo-terminal, with the bytes
// shuttled between them unchanged: what a program writes to the node goes
// to the device, the device's replies come out of the node as the bus
// delivers them (late or in pieces, as the device's faults say). A program's
// write calls reach the host through the node's handler and a pipe (see
// IoctlRelay); bytes written to the terminal in other ways come out of its
// master.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel/DeviceRecord.h"
#include "sim/kernel/SerialPortState.h"
#include "sim/kernel/TtyNode.h"
#include "sim/wire/Frame.h"
#include "sim/wire/KernelMessages.h"

namespace nxdevsim::kernel {

class PresentedDevice {
 public:
  // Opens the device on the bus; null with a message when the bus refuses.
  static std::unique_ptr<PresentedDevice> open(const std::string& busSocket,
                                               const std::string& serial, std::string& error);
  ~PresentedDevice();
  PresentedDevice(const PresentedDevice&) = delete;
  PresentedDevice& operator=(const PresentedDevice&) = delete;

  // Set once presented.
  void takeNode(std::unique_ptr<TtyNode> node, DeviceRecord record, uint32_t nodeNumber);
  const DeviceRecord& record() const { return record_; }
  uint32_t nodeNumber() const { return nodeNumber_; }
  int ttyNumber() const { return ttyNumber_; }
  void setTtyNumber(int n) { ttyNumber_ = n; }
  TtyNode* node() { return node_.get(); }
  // The port's serial settings, shared with the node's handler. The chip's
  // latency timer follows them: the bus hears of every change before the
  // bytes written after it.
  void takeSerialSettings(std::shared_ptr<SerialPortState> port);
  SerialPortState* serialSettings() { return serial_.get(); }

  wire::NodeAccess access = wire::NodeAccess::Open;
  bool handlerAttached = false;
  bool refusesLowLatency = false;

  // The pipe that the node's handler puts programs' writes into; the write
  // end for the handler, -1 when no pipe could be made.
  int openWritesPipe();

  // The descriptors to wait for and what to do when they are ready.
  void addPollFds(std::vector<pollfd>& fds) const;
  void onReady(const pollfd& ready);

  // The device was pulled out: the node hangs up, the bus channel closes.
  void unplug();

 private:
  explicit PresentedDevice(int busFd) : busFd_(busFd) {}
  // Everything waiting at fd goes to the device.
  void forwardFrom(int fd);
  void writeNode();
  void readBus();
  void writeBus();
  void closeBus();
  void followLatencyTimer();

  // Bytes beyond these wait nowhere: a terminal nobody reads, or a bus that
  // takes nothing, drops them as real buffers would.
  static constexpr size_t kMostQueued = 1u << 20;

  int busFd_;
  wire::FrameReader busReader_;
  std::vector<uint8_t> toBus_;
  std::vector<uint8_t> toNode_;
  std::unique_ptr<TtyNode> node_;
  DeviceRecord record_;
  uint32_t nodeNumber_ = 0;
  int ttyNumber_ = -1;
  int writes_ = -1;  // read end of the handler's pipe
  std::shared_ptr<SerialPortState> serial_;
  uint32_t chipLatencyMs_ = 0;  // what the bus was last told; 0: nothing yet
};

}  // namespace nxdevsim::kernel
