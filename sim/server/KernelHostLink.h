// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server's side of the kernel device host (sim/kernel): starts it as a
// child process under umockdev's preload, tells it which devices to present
// as kernel serial devices and which to take away, and keeps count of what
// it has carried out, so that a control command can wait for its effect to
// be visible.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/server/TimerQueue.h"
#include "sim/wire/Frame.h"
#include "sim/wire/KernelMessages.h"

namespace nxdevsim::server {

class KernelHostLink {
 public:
  struct Events {
    std::function<void(const wire::KernelDone&)> done;  // a request was carried out
    std::function<void(uint32_t slot)> refused;         // a program's open was refused
    std::function<void(uint32_t slot, bool dtr, bool rts)> modemLines;  // a node's lines changed
    std::function<void()> ended;                                        // the host has gone
    std::function<void(const std::string&)> warn;                       // always shown
  };

  // The preload the host and the programs under test run with.
  static constexpr const char* kPreload = "libumockdev-preload.so.0";
  // A host that does not carry out a request within this is taken as stuck;
  // whoever waits for the request goes on.
  static constexpr std::chrono::seconds kAnswerBound{10};

  // Starts the host and waits until its testbed is up; null with a message
  // when it cannot.
  static std::unique_ptr<KernelHostLink> start(const std::string& hostPath,
                                               const std::string& busSocket, bool verbose,
                                               TimerQueue& timers, Events events,
                                               std::string& error);
  ~KernelHostLink();
  KernelHostLink(const KernelHostLink&) = delete;
  KernelHostLink& operator=(const KernelHostLink&) = delete;

  const std::string& root() const { return root_; }
  bool running() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool wantsToWrite() const { return out_.size() > outStart_; }
  void onReadable();
  void onWritable();

  // Each returns the request's number. present() picks the USB device number.
  uint32_t present(wire::KernelPresent request);
  uint32_t withdraw(uint32_t slot);
  uint32_t setNodeAccess(uint32_t slot, wire::NodeAccess access);

  // Runs the action once every request sent so far is carried out (at once
  // when none is outstanding), or the host has gone.
  void afterSettled(std::function<void()> action);
  bool settled() const { return acked_ >= sent_; }

  // Asks the host to take every device away and end, and waits a while for
  // it; a host that does not end is killed.
  void stop();

 private:
  KernelHostLink(int fd, pid_t pid, TimerQueue& timers, Events events)
      : fd_(fd), pid_(pid), timers_(timers), events_(std::move(events)) {}
  uint32_t send(wire::MessageType type, std::vector<uint8_t> payload);
  void acknowledge(uint32_t seq);
  void lost(const std::string& why);
  uint32_t pickDeviceNumber();

  int fd_;
  pid_t pid_;
  TimerQueue& timers_;
  Events events_;
  std::string root_;
  wire::FrameReader reader_;
  std::vector<uint8_t> out_;
  size_t outStart_ = 0;
  uint32_t sent_ = 0;
  uint32_t acked_ = 0;
  std::vector<std::pair<uint32_t, std::function<void()>>> waiting_;
  std::map<uint32_t, uint32_t> deviceNumbers_;  // slot -> USB device number
  uint32_t lastDeviceNumber_ = 1;               // 1 is the root hub's
};

}  // namespace nxdevsim::server
