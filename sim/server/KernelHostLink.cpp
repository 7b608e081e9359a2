// SPDX-License-Identifier: Apache-2.0
#include "sim/server/KernelHostLink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sim/wire/Bytes.h"
#include "sim/wire/UnixSocket.h"

// Runs the kernel device host as a child process and numbers the requests sent to it, so that
// callers can wait until they are carried out. start() spawns the child and blocks for its hello;
// from then on the socket is non-blocking and is served by onReadable() and onWritable(). send()
// raises sent_, while the host's answers or a timeout raise acked_ through acknowledge(). Actions
// in waiting_ run once acked_ reaches the number they were stored with. When the host goes, stop()
// counts every request as answered, so that no waiter is left hanging.
extern char** environ;

namespace nxdevsim::server {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor number the host finds its control channel at.
constexpr int kHostControlFd = 3;
constexpr std::chrono::seconds kStartBound{20};
// Ending, the host hangs up every node and gives programs that still hold
// one a moment to notice before its testbed goes; this is a little longer.
constexpr std::chrono::seconds kEndBound{8};
// USB device addresses are seven bits wide, so 127 is the highest.
constexpr uint32_t kLastDeviceNumber = 127;

// The host runs under the preload (umockdev sends its events only from
// there), with a testbed of its own: any outer one is dropped.
std::vector<std::string> hostEnvironment() {
  // An LD_PRELOAD that is already set is kept behind the host's own: /a.so becomes
  // libumockdev-preload.so.0:/a.so. An empty one adds nothing, not even the colon.
  std::vector<std::string> env;
  std::string preload = KernelHostLink::kPreload;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("LD_PRELOAD=")) {
      if (entry.size() > 11) {
        preload += ':';
        preload += entry.substr(11);
      }
      continue;
    }
    if (entry.starts_with("UMOCKDEV_DIR=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("LD_PRELOAD=" + preload);
  return env;
}

// Returns the child's pid, or -1 with a message. The dup2 runs in the child, and the copy it makes
// lacks close-on-exec, so that end of the pair survives the exec while the originals close.
pid_t spawnHost(const std::vector<std::string>& args, int controlFd, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, controlFd, kHostControlFd);
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  // envp only points into these strings, so env has to live until posix_spawn has returned.
  auto env = hostEnvironment();
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for the child up to the bound; true when it has ended.
bool reap(pid_t pid, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended too.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::unique_ptr<KernelHostLink> KernelHostLink::start(const std::string& hostPath,
                                                      const std::string& busSocket, bool verbose,
                                                      TimerQueue& timers, Events events,
                                                      std::string& error) {
  if (::access(hostPath.c_str(), X_OK) != 0) {
    error = "cannot find the kernel device host " + hostPath +
            " (it is built where umockdev-1.0 is installed)";
    return nullptr;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot create a socket pair: ") + std::strerror(errno);
    return nullptr;
  }
  // dup2 onto itself would keep close-on-exec set.
  if (pair[1] == kHostControlFd) {
    int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kHostControlFd + 1);
    ::close(pair[1]);
    pair[1] = moved;
  }
  std::vector<std::string> args = {hostPath, "--control-fd", std::to_string(kHostControlFd),
                                   "--socket", busSocket};
  if (verbose) {
    args.push_back("--verbose");
  }
  const pid_t pid = spawnHost(args, pair[1], error);
  ::close(pair[1]);
  // The parent's copy of the host's end is closed by now in either case. Kept open, it would hide
  // the host's exit, because pair[0] would never read as closed.
  if (pid < 0) {
    ::close(pair[0]);
    return nullptr;
  }
  std::unique_ptr<KernelHostLink> link(new KernelHostLink(pair[0], pid, timers, std::move(events)));
  // Reads through the link's own reader, the one onReadable() goes on with, while the socket still
  // blocks.
  auto hello = wire::receiveFrame(pair[0], link->reader_, kStartBound);
  if (!hello || hello->type != wire::MessageType::KernelHello) {
    error = "the kernel device host did not start (see its messages above)";
    link->stop();
    return nullptr;
  }
  wire::ByteReader r(hello->payload);
  link->root_ = r.text();
  if (!r.ok() || link->root_.empty()) {
    error = "the kernel device host sent no testbed folder";
    link->stop();
    return nullptr;
  }
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  return link;
}

KernelHostLink::~KernelHostLink() {
  stop();
}

// Can be called again without harm: a closed fd_ and a zero pid_ skip their steps. It blocks for
// up to kEndBound, and for as long again after a kill. It does not raise ended(); only lost()
// does.
void KernelHostLink::stop() {
  if (fd_ >= 0) {
    ::close(fd_);  // the host's cue to take everything away and end
    fd_ = -1;
  }
  if (pid_ > 0) {
    if (!reap(pid_, kEndBound)) {
      ::kill(pid_, SIGKILL);
      reap(pid_, kEndBound);
    }
    pid_ = 0;
  }
  // Set before the actions run, with fd_ already -1, so an action that sends or calls
  // afterSettled() finds the link settled and does not wait. The list is moved out first because
  // actions may add to it.
  acked_ = sent_;
  auto actions = std::move(waiting_);
  waiting_.clear();
  for (auto& [seq, action] : actions) {
    action();
  }
}

// The check on fd_ makes warn and ended come once for a link, however many errors follow. Waiting
// actions run inside stop(), so they come before ended().
void KernelHostLink::lost(const std::string& why) {
  if (fd_ < 0) {
    return;
  }
  events_.warn(why);
  stop();
  events_.ended();
}

void KernelHostLink::onReadable() {
  if (fd_ < 0) {
    return;
  }
  const auto status = wire::receiveSome(fd_, reader_, std::chrono::microseconds(0));
  if (status == wire::ReceiveStatus::Closed) {
    lost("the kernel device host has ended");
    return;
  }
  wire::Frame frame;
  // One read can bring several frames or only part of one, so this takes out whole frames until
  // the reader has no more.
  for (;;) {
    const auto r = reader_.next(frame);
    if (r == wire::FrameReader::Result::Incomplete) {
      return;
    }
    if (r == wire::FrameReader::Result::Malformed) {
      lost("the kernel device host sent a damaged message");
      return;
    }
    if (frame.type == wire::MessageType::KernelDone) {
      auto done = wire::decodeKernelDone(frame.payload);
      if (!done) {
        lost("the kernel device host sent a damaged message");
        return;
      }
      // The done event goes first, so its handler has seen the result before the actions waiting
      // for this request run.
      events_.done(*done);
      acknowledge(done->seq);
    } else if (frame.type == wire::MessageType::KernelRefused) {
      wire::ByteReader reader(frame.payload);
      const uint32_t slot = reader.u32();
      if (reader.ok()) {
        events_.refused(slot);
      }
    } else if (frame.type == wire::MessageType::KernelModemLines) {
      wire::ByteReader reader(frame.payload);
      const uint32_t slot = reader.u32();
      const uint8_t dtr = reader.u8();
      const uint8_t rts = reader.u8();
      if (reader.ok()) {
        events_.modemLines(slot, dtr != 0, rts != 0);
      }
    }
    // A callback above may have stopped the link; the frames still buffered are then left alone.
    if (fd_ < 0) {
      return;
    }
  }
}

// Sends what the socket takes now. After a partial send outStart_ marks the first unsent byte, and
// wantsToWrite() stays true until a later call gets the rest out.
void KernelHostLink::onWritable() {
  while (fd_ >= 0 && out_.size() > outStart_) {
    const ssize_t n =
        ::send(fd_, out_.data() + outStart_, out_.size() - outStart_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        lost("the kernel device host has ended");
      }
      return;
    }
    outStart_ += static_cast<size_t>(n);
  }
  out_.clear();
  outStart_ = 0;
}

// The number given out here must equal the sent_ + 1 that the callers have already encoded in the
// payload, so nothing may be sent between the encoding and this call.
uint32_t KernelHostLink::send(wire::MessageType type, std::vector<uint8_t> payload) {
  const uint32_t seq = ++sent_;
  if (fd_ < 0) {
    acked_ = seq;  // nobody to wait for
    return seq;
  }
  wire::appendFrame(out_, type, payload);
  onWritable();
  // Each request gets its own timer, which does nothing if the answer came first or the link has
  // closed.
  timers_.add(Clock::now() + kAnswerBound, [this, seq] {
    if (acked_ < seq && fd_ >= 0) {
      events_.warn("the kernel device host has not carried out request " + std::to_string(seq) +
                   " in time; going on without it");
      acknowledge(seq);
    }
  });
  return seq;
}

// Acknowledging is cumulative: with actions stored at 3 and 5, an answer for 4 runs the first and
// keeps the second. A late or repeated answer changes nothing here.
void KernelHostLink::acknowledge(uint32_t seq) {
  if (seq <= acked_) {
    return;
  }
  // Capped at sent_, so that a number too high cannot settle requests not yet sent.
  acked_ = std::min(seq, sent_);
  // Collected first and run after the erase, because an action may call afterSettled() and so
  // change waiting_.
  std::vector<std::function<void()>> due;
  std::erase_if(waiting_, [&](auto& entry) {
    if (entry.first <= acked_) {
      due.push_back(std::move(entry.second));
      return true;
    }
    return false;
  });
  for (auto& action : due) {
    action();
  }
}

void KernelHostLink::afterSettled(std::function<void()> action) {
  if (settled()) {
    action();
    return;
  }
  // Stored with the current count, so requests sent later do not hold the action back.
  waiting_.emplace_back(sent_, std::move(action));
}

uint32_t KernelHostLink::pickDeviceNumber() {
  // Round robin, as the kernel gives out device numbers on a bus.
  for (uint32_t tries = 0; tries < kLastDeviceNumber; ++tries) {
    // Starting from 1, this gives 2, 3 and so on up to 127, then 2 again.
    lastDeviceNumber_ = lastDeviceNumber_ >= kLastDeviceNumber ? 2 : lastDeviceNumber_ + 1;
    bool taken = false;
    for (const auto& [slot, number] : deviceNumbers_) {
      taken = taken || number == lastDeviceNumber_;
    }
    if (!taken) {
      return lastDeviceNumber_;
    }
  }
  // All 126 numbers are in use, so one is shared rather than the request refused.
  return lastDeviceNumber_;
}

uint32_t KernelHostLink::present(wire::KernelPresent request) {
  request.seq = sent_ + 1;
  request.busNumber = 1;
  request.deviceNumber = pickDeviceNumber();
  // Replaces the slot's earlier number, which still counted as taken during the pick, so a device
  // presented again normally gets a new one.
  deviceNumbers_[request.slot] = request.deviceNumber;
  return send(wire::MessageType::KernelPresent, wire::encode(request));
}

uint32_t KernelHostLink::withdraw(uint32_t slot) {
  // Frees the number, though the round robin comes back to it only after passing the others.
  deviceNumbers_.erase(slot);
  return send(wire::MessageType::KernelWithdraw,
              wire::encode(wire::KernelWithdraw{sent_ + 1, slot}));
}

uint32_t KernelHostLink::setNodeAccess(uint32_t slot, wire::NodeAccess access) {
  return send(wire::MessageType::KernelNodeState,
              wire::encode(wire::KernelNodeState{sent_ + 1, slot, access}));
}

}  // namespace nxdevsim::server
