// SPDX-License-Identifier: Apache-2.0
#include "sim/server/BusServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/device/TextEscape.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/Listing.h"
#include "sim/wire/UnixSocket.h"

namespace nxdevsim::server {

using device::BusKind;
using wire::MessageType;

namespace {

// Driver statuses the libraries pass on unchanged.
constexpr uint32_t kStatusOk = 0;
// This and the next value must equal kStatusDeviceNotFound and kStatusDeviceNotOpened in the
// driver libraries, which hand the number to the application.
constexpr uint32_t kStatusNotFound = 2;
constexpr uint32_t kStatusNotOpened = 3;
// The chip's timer register holds one byte.
constexpr uint32_t kLongestLatencyTimerMs = 255;

// How the FTDI driver describes the emulated chips.
constexpr uint32_t kFtdiChipType = 5;
constexpr uint32_t kFtdiUsbId = 0x04036001;
constexpr uint16_t kNxUsbVendorId = 0x1209;

constexpr std::chrono::milliseconds kOwnerCheckInterval{500};

// A signal handler gets no object to work on, so start() leaves the pipe's write end here. The
// destructor sets it back to -1 before closing the pipe, so a late signal does not write to a
// closed descriptor.
int signalWriteFd = -1;

// Does no more than write one byte, since logging or taking a lock is not allowed inside a signal
// handler. The byte makes the pipe readable, which wakes ppoll() in run() and ends the loop.
void onStopSignal(int) {
  if (signalWriteFd >= 0) {
    const char c = 's';
    [[maybe_unused]] ssize_t n = ::write(signalWriteFd, &c, 1);
  }
}

// Shows at most 24 bytes, so a long frame does not flood the log: 0A FF is printed whole, while 30
// bytes give the first 24 and three dots.
std::string hexPreview(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < 24; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
    s += ' ';
  }
  if (bytes.size() > 24) {
    s += "...";
  }
  return s;
}

// A device text for the log, escaped and in double quotes.
std::string quoted(const std::string& text) {
  std::string s(1, '"');
  s += device::escapeText(text);
  s += '"';
  return s;
}

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The permanent refusal is asked about first, so a device for which both tests hold is reported as
// refusing every open.
wire::NodeAccess nodeAccessOf(const BusDevice& d) {
  if (d.device->refusesEveryOpen()) {
    return wire::NodeAccess::RefuseEvery;
  }
  return d.device->refusesOpens() ? wire::NodeAccess::RefuseCounted : wire::NodeAccess::Open;
}

std::string kernelRootFile(const std::string& stateDir) {
  return (std::filesystem::path(stateDir) / "umockdev-dir").string();
}

}  // namespace

BusServer::BusServer(const ServeOptions& options, std::ostream& log)
    : options_(options), log_(log), notifier_(options.sessionPath) {}

BusServer::~BusServer() {
  for (auto& [id, c] : connections_) {
    ::close(c->fd);
  }
  // The path is unlinked only when this server made a socket. A start that stopped because another
  // server listens there must leave that server's path alone.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(options_.socketPath.c_str());
  }
  signalWriteFd = -1;
  for (int fd : signalPipe_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

// The result is the process exit code: 1 when the state folder cannot be opened or the start
// fails, 0 once run() has returned.
int BusServer::serve(const ServeOptions& options, std::ostream& log) {
  std::string error;
  auto store = StateStore::open(options.stateDir, error);
  if (!store) {
    log << "nxdevsim: " << error << '\n';
    return 1;
  }
  BusServer server(options, log);
  if (!server.start(std::move(store))) {
    return 1;
  }
  server.run();
  return 0;
}

// The steps build on each other. The hooks must exist before the bus, and the devices are loaded
// before clients can connect. The kernel device host starts after the socket listens, because it
// is given the socket's path, and restored devices are presented only once that host runs. On
// failure the destructor cleans up whatever was opened.
bool BusServer::start(std::unique_ptr<StateStore> store) {
  Bus::Hooks hooks;
  hooks.leaving = [this](BusDevice& d) {
    withdrawFromKernelHost(d);
    // Closing the connection is how the holder learns that the device has gone, as its channel
    // sees the end of the stream.
    if (Connection* c = d.handle != 0 ? connection(d.handle) : nullptr) {
      closeConnection(*c);
    }
    logLine("device " + quoted(d.serial()) + " leaves the bus");
  };
  hooks.arrived = [this](BusDevice& d) { presentToKernelHost(d); };
  hooks.faultsChanged = [this](BusDevice& d) { updateNodeAccess(d); };
  hooks.announce = [this] { announce(); };
  // The bus exists before the kernel device host does, so the hook must cope with a null kernel_;
  // an empty text means no host.
  hooks.kernelRoot = [this] {
    return kernel_ && kernel_->running() ? kernel_->root() : std::string();
  };
  bus_ = std::make_unique<Bus>(std::move(store), std::move(hooks));
  replies_ = std::make_unique<ReplyScheduler>(
      *bus_, timers_, [this](const ReplyScheduler::Channel& channel, std::vector<uint8_t> bytes) {
        sendPiece(channel.connection, channel.epoch, std::move(bytes));
      });
  std::vector<std::string> problems;
  bus_->restore(problems);
  for (const auto& p : problems) {
    log_ << "nxdevsim: warning: " << p << '\n';
  }

  const std::string& path = options_.socketPath;
  sockaddr_un addr{};
  // A path as long as sun_path is refused too, because its final zero needs a byte.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    log_ << "nxdevsim: socket path is empty or too long: " << path << '\n';
    return false;
  }
  // A connection that succeeds proves a live server. This has to come before the unlink below,
  // which would otherwise take the path away from a running server.
  if (int probe = wire::connectUnix(path); probe >= 0) {
    ::close(probe);
    log_ << "nxdevsim: another server already listens on " << path << '\n';
    return false;
  }
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  // The mode is set only on a folder made here; one that already exists keeps its permissions.
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    ::chmod(parent.c_str(), 0700);
  }
  ::unlink(path.c_str());  // left behind by a server that did not stop cleanly
  addr.sun_family = AF_UNIX;
  // No zero is copied: addr was cleared at its definition and the length check left room, so the
  // path is already terminated.
  std::memcpy(addr.sun_path, path.data(), path.size());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listenFd_, 128) != 0) {
    log_ << "nxdevsim: " << systemError("cannot listen on " + path) << '\n';
    return false;
  }
  // Non-blocking, so that the signal handler cannot hang on a full pipe, and closed on exec, so
  // that child programs do not inherit it.
  if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    log_ << "nxdevsim: " << systemError("cannot create a pipe") << '\n';
    return false;
  }
  // Set before the handlers are installed, so the first signal already finds the pipe.
  signalWriteFd = signalPipe_[1];
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // Checks at once and then sets its own timer. If the process has already ended, stopping_ is set
  // and run() skips its loop.
  if (options_.exitWithPid > 0) {
    watchOwner();
  }
  if (!options_.kernelHostPath.empty() && !startKernelHost()) {
    return false;
  }
  problems.clear();
  bus_->presentRestored(problems);
  for (const auto& p : problems) {
    log_ << "nxdevsim: warning: " << p << '\n';
  }
  log_ << "nxdevsim: listening on " << path << '\n' << std::flush;
  if (bus_->anyPlugged()) {
    announce();  // the devices are back on the bus
  }
  return true;
}

bool BusServer::startKernelHost() {
  KernelHostLink::Events events;
  events.done = [this](const wire::KernelDone& done) { kernelRequestDone(done); };
  events.refused = [this](uint32_t slot) { kernelOpenRefused(slot); };
  events.modemLines = [this](uint32_t slot, bool dtr, bool rts) {
    kernelModemLines(slot, dtr, rts);
  };
  // The nodes are gone with the host, so the pending requests are forgotten and the flags cleared;
  // later withdrawals and access changes then skip these devices. They remain plugged in on the
  // bus.
  events.ended = [this] {
    presenting_.clear();
    for (BusDevice* d : bus_->pluggedDevices(BusKind::Ftdi)) {
      d->withKernelHost = false;
      d->node.clear();
    }
  };
  events.warn = [this](const std::string& text) {
    log_ << "nxdevsim: warning: " << text << '\n' << std::flush;
  };
  std::string error;
  kernel_ = KernelHostLink::start(options_.kernelHostPath, options_.socketPath, options_.verbose,
                                  timers_, std::move(events), error);
  if (!kernel_) {
    log_ << "nxdevsim: " << error << '\n';
    return false;
  }
  const std::string file = kernelRootFile(options_.stateDir);
  std::ofstream out(file, std::ios::trunc);
  out << kernel_->root() << '\n';
  out.close();
  // Tested after close(), because buffered text may reach the disk only then. A failure is just a
  // warning, as the log line below also gives the root.
  if (!out) {
    log_ << "nxdevsim: warning: cannot write " << file << '\n';
  }
  log_ << "nxdevsim: kernel devices under UMOCKDEV_DIR=" << kernel_->root() << '\n' << std::flush;
  return true;
}

// One pass collects the descriptors, waits, serves what is ready, runs the due timers and then
// frees closed connections. The poll set has a fixed layout: the listener at 0, the signal pipe at
// 1, the connections from 2 in the order of ids, and the kernel device host last.
void BusServer::run() {
  while (!stopping_) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({signalPipe_[0], POLLIN, 0});
    for (auto& [id, c] : connections_) {
      short events = POLLIN;
      // Asked for only while bytes are unsent. An idle socket is nearly always writable, so asking
      // at all times would make the loop spin.
      if (c->out.size() > c->outStart) {
        events |= POLLOUT;
      }
      fds.push_back({c->fd, events, 0});
      ids.push_back(id);
    }
    // Without a host nothing is added at this index, so it equals the size of the set and the
    // bounds test further down skips the host.
    const size_t kernelAt = fds.size();
    if (kernel_ && kernel_->running()) {
      fds.push_back(
          {kernel_->fd(), static_cast<short>(POLLIN | (kernel_->wantsToWrite() ? POLLOUT : 0)), 0});
    }
    timespec wait{};
    timespec* waitPtr = nullptr;
    // Without a timer the wait has no limit. An overdue timer gives 0 and not a negative time,
    // which ppoll() rejects. A timer due in 1.5 seconds becomes 1 second and 500000000
    // nanoseconds.
    if (auto due = timers_.nextDue()) {
      auto left = std::max(Clock::duration::zero(), *due - Clock::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      waitPtr = &wait;
    }
    int rc = ::ppoll(fds.data(), fds.size(), waitPtr, nullptr);
    // An interrupted wait is not an error: the stop handler has left its byte in the pipe, so the
    // next pass finds it.
    if (rc < 0 && errno != EINTR) {
      log_ << "nxdevsim: " << systemError("poll failed") << '\n';
      break;
    }
    if (rc > 0) {
      if (fds[1].revents != 0) {
        stopping_ = true;
      }
      if (fds[0].revents & POLLIN) {
        acceptConnections();
      }
      for (size_t i = 0; i < ids.size(); ++i) {
        // Looked up again by id, since serving an earlier connection may have closed this one, as
        // when an unplug command takes its device away. Connections accepted in this pass are not
        // in ids and wait for the next one.
        Connection* c = connection(ids[i]);
        const short ev = fds[i + 2].revents;
        if (c == nullptr || c->closing || ev == 0) {
          continue;
        }
        if (ev & POLLOUT) {
          flush(*c);
        }
        // Hang-ups and errors are read as well: recv() then reports the end, and the connection
        // closes by the usual path.
        if (ev & (POLLIN | POLLHUP | POLLERR)) {
          readFrom(*c);
        }
      }
      // Asked again because the work above may have ended the host since the set was built.
      if (kernelAt < fds.size() && kernel_->running()) {
        if (fds[kernelAt].revents & POLLOUT) {
          kernel_->onWritable();
        }
        if (fds[kernelAt].revents & (POLLIN | POLLHUP | POLLERR)) {
          kernel_->onReadable();
        }
      }
    }
    timers_.runDue(Clock::now());
    // Descriptors are closed here and nowhere else during the loop. No handler holds a reference
    // to a connection at this point, and the system cannot reuse a number while the poll results
    // still refer to it.
    std::erase_if(connections_, [](const auto& entry) {
      if (entry.second->closing) {
        ::close(entry.second->fd);
        return true;
      }
      return false;
    });
  }
  if (bus_->anyPlugged()) {
    announce();  // the whole bus goes away with the server
  }
  if (kernel_) {
    kernel_->stop();
    std::error_code ec;
    std::filesystem::remove(kernelRootFile(options_.stateDir), ec);
  }
  logLine("stopped");
}

void BusServer::acceptConnections() {
  // Takes all waiting clients in one go; the listener is non-blocking, so accept4() fails when
  // none is left.
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      return;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    // The id comes from a counter and not from the descriptor, which the system reuses. A late
    // timer or a stale handle therefore cannot reach a newer client.
    c->id = nextConnection_++;
    connections_[c->id] = std::move(c);
  }
}

// A connection marked as closing counts as gone, although its object lives until the end of the
// pass.
BusServer::Connection* BusServer::connection(uint64_t id) {
  auto it = connections_.find(id);
  return it == connections_.end() || it->second->closing ? nullptr : it->second.get();
}

// Works in two steps: it first drains the socket into the frame reader, then handles the complete
// frames. A partial frame stays in the reader until more bytes arrive.
void BusServer::readFrom(Connection& c) {
  uint8_t buf[16384];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      c.reader.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
      // A short read means the socket was empty at that moment. If more has come since, the next
      // poll reports it.
      if (static_cast<size_t>(n) < sizeof(buf)) {
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    // Reached at end of stream or on a real error. Bytes fed in this call but not yet handled as
    // frames are dropped with the connection.
    closeConnection(c);  // the client went away
    return;
  }
  wire::Frame frame;
  for (;;) {
    auto r = c.reader.next(frame);
    if (r == wire::FrameReader::Result::Incomplete) {
      return;
    }
    if (r == wire::FrameReader::Result::Malformed) {
      closeConnection(c);
      return;
    }
    handleFrame(c, frame);
    // Handling a frame can close this very connection, for example on a message it may not send,
    // so the frames behind it are left alone.
    if (c.closing) {
      return;
    }
  }
}

// A connection is in one of two states. Until it opens a device it may list, open and send control
// commands; afterwards it carries that device's traffic and nothing else until it closes. A
// message that does not fit the state closes the connection.
void BusServer::handleFrame(Connection& c, wire::Frame& frame) {
  if (c.device != nullptr) {
    if (frame.type == MessageType::Data) {
      handleData(c, frame);
    } else if (frame.type == MessageType::Reset) {
      // Scheduled replies carry the epoch they were made in. A piece from epoch 4 no longer
      // matches once this is 5, and sendPiece() drops it.
      ++c.epoch;
      c.device->device->clearInput();
      c.device->chip.clear();  // a purge empties the chip's buffer as well
    } else if (frame.type == MessageType::LatencyTimer) {
      wire::ByteReader r(frame.payload);
      const uint32_t ms = r.u32();
      // 255 is accepted; 256 or a payload too short for the number closes the connection.
      if (!r.ok() || ms > kLongestLatencyTimerMs) {
        closeConnection(c);
        return;
      }
      c.device->chip.setLatency(std::chrono::milliseconds(ms));
      // Called after the new value is set, so the scheduler works with the changed timer.
      replies_->latencyChanged(*c.device);
    } else {
      closeConnection(c);
    }
    return;
  }
  switch (frame.type) {
    case MessageType::ListFtdi: {
      std::vector<wire::FtdiListing> list;
      for (BusDevice* d : bus_->pluggedDevices(BusKind::Ftdi)) {
        // A device the kernel driver holds is listed as the driver library
        // lists a device another driver has claimed: opened, its serial and
        // description empty (the library cannot read them).
        if (d->kernelHeld()) {
          list.push_back({1u, kFtdiChipType, kFtdiUsbId, static_cast<uint32_t>(d->slot), {}, {}});
          continue;
        }
        list.push_back({d->handle != 0 ? 1u : 0u, kFtdiChipType, kFtdiUsbId,
                        static_cast<uint32_t>(d->slot), d->serial(),
                        d->device->listedDescription()});
      }
      queueFrame(c, MessageType::FtdiList, wire::encodeFtdiListings(list));
      break;
    }
    case MessageType::ListNxUsb: {
      std::vector<wire::NxUsbListing> list;
      for (BusDevice* d : bus_->pluggedDevices(BusKind::NxUsb)) {
        list.push_back({kNxUsbVendorId, d->device->profile().deviceCode, d->serial()});
      }
      queueFrame(c, MessageType::NxUsbList, wire::encodeNxUsbListings(list));
      break;
    }
    case MessageType::OpenFtdi:
    case MessageType::OpenNxUsb:
    case MessageType::OpenKernel:
      handleOpen(c, frame);
      break;
    case MessageType::Control:
      handleControl(c, frame);
      break;
    default:
      closeConnection(c);
  }
}

// Answers with one of three statuses: not found for a serial that is unknown, unplugged or of
// another kind or code; not opened for a device that is held or refuses; and success. A damaged
// request counts as not found. The connection stays usable after a failure, so the client may try
// again on it.
void BusServer::handleOpen(Connection& c, const wire::Frame& frame) {
  wire::ByteReader r(frame.payload);
  const bool byKernel = frame.type == MessageType::OpenKernel;
  const bool ftdi = frame.type != MessageType::OpenNxUsb;
  const uint16_t code = ftdi ? 0 : r.u16();
  const std::string serial = r.text();
  uint32_t status = kStatusNotFound;
  BusDevice* d = r.ok() ? bus_->find(serial) : nullptr;
  if (d != nullptr && d->plugged() &&
      d->device->profile().kind == (ftdi ? BusKind::Ftdi : BusKind::NxUsb) &&
      (ftdi || d->device->profile().deviceCode == code)) {
    // The kernel driver's hold is not the library's to take, and its
    // open-refused fault is played out at the node instead.
    if (byKernel != d->kernelHeld() || d->handle != 0 || (!byKernel && !d->device->admitOpen())) {
      // admitOpen() stands last in the test because it counts refusals: a request that fails for
      // another reason must not use one up.
      status = kStatusNotOpened;
    } else {
      status = kStatusOk;
      // The link is made on both sides, here by id and below by pointer, and closeConnection()
      // undoes both. Input and chip buffer are emptied in between, so the new holder gets no bytes
      // from the one before.
      d->handle = c.id;
      d->device->clearInput();
      d->chip.clear();
      c.device = d;
    }
  }
  logLine("open " + quoted(serial) + ": status " + std::to_string(status));
  std::vector<uint8_t> payload;
  wire::ByteWriter(payload).u32(status);
  queueFrame(c, MessageType::OpenResult, payload);
}

void BusServer::handleData(Connection& c, const wire::Frame& frame) {
  BusDevice& d = *c.device;
  if (options_.verbose) {
    logLine(quoted(d.serial()) + " <- " + hexPreview(frame.payload));
  }
  device::DeviceOutcome outcome = d.device->receive(frame.payload, Clock::now());
  // Saved before the reply is scheduled, so the save has been tried by the time a client sees the
  // answer.
  if (outcome.profileChanged) {
    bus_->saveProfile(d);
  }
  replies_->schedule(d, {c.id, c.epoch}, std::move(outcome));
}

// Runs when the scheduler releases a piece, which can be long after the request. The piece is
// dropped when the connection has gone, when a purge or restart has raised its epoch, or when it
// holds no device.
void BusServer::sendPiece(uint64_t connId, uint64_t epoch, std::vector<uint8_t> bytes) {
  Connection* c = connection(connId);
  if (c == nullptr || c->epoch != epoch || c->device == nullptr) {
    return;
  }
  if (options_.verbose) {
    logLine(quoted(c->device->serial()) + " -> " + hexPreview(bytes));
  }
  queueFrame(*c, MessageType::DeviceData, bytes);
}

void BusServer::handleControl(Connection& c, const wire::Frame& frame) {
  wire::ByteReader r(frame.payload);
  std::vector<std::string> args;
  // The payload is a plain run of texts without a count. A damaged text makes the reader fail,
  // which ends the loop and leads to exit code 2.
  while (r.ok() && !r.atEnd()) {
    args.push_back(r.text());
  }
  ControlResult result;
  std::string error;
  auto command = r.ok() ? parseControlCommand(args, error) : std::nullopt;
  if (!command) {
    result.exitCode = 2;
    result.err = r.ok() ? error : "damaged control message";
  } else {
    result = bus_->execute(*command);
  }
  // A command returns once the kernel device host has carried out what it
  // caused: a plugged device's node is there, an unplugged one's is gone.
  std::vector<std::string> presented;
  if (command && result.exitCode == 0) {
    if (const auto* plug = std::get_if<PlugCommand>(&*command)) {
      presented = {plug->profile.serial};
    } else if (const auto* replug = std::get_if<ReplugCommand>(&*command)) {
      presented = {replug->serial};
    } else if (const auto* reset = std::get_if<ResetCommand>(&*command)) {
      presented = reset->serials;
    }
  }
  // Keeps the connection's id and not a reference, because it may run in a later pass, when the
  // client has gone and its object is destroyed.
  auto deliver = [this, id = c.id, result = std::move(result), presented]() mutable {
    for (const std::string& serial : presented) {
      BusDevice* d = bus_->find(serial);
      // An empty node after the host has settled means the device was not presented, so the
      // success is turned into an error. Devices that no kernel driver holds are not affected.
      if (d != nullptr && d->kernelHeld() && d->plugged() && d->node.empty()) {
        result = {1,
                  {},
                  "device " + server::quoted(serial) +
                      " is on the bus, but the kernel device host could not present it "
                      "(see the server's messages)",
                  {},
                  false};
        break;
      }
    }
    std::vector<uint8_t> payload;
    wire::ByteWriter w(payload);
    w.u32(static_cast<uint32_t>(result.exitCode));
    w.text(result.out);
    w.text(result.err);
    w.bytes(result.blob);
    if (Connection* to = connection(id)) {
      queueFrame(*to, MessageType::ControlResult, payload);
    }
    // Set after the reply has been queued and a first send tried. It takes effect even when the
    // client has left.
    if (result.stopServer) {
      stopping_ = true;
    }
  };
  if (kernel_) {
    kernel_->afterSettled(std::move(deliver));
  } else {
    deliver();
  }
}

void BusServer::presentToKernelHost(BusDevice& d) {
  if (!d.kernelHeld() || !kernel_ || !kernel_->running()) {
    return;
  }
  // The kernel reads the product string once, at enumeration.
  std::string product = d.device->listedDescription();
  // An empty description is sent as no product string at all, which is not the same as an empty
  // one.
  d.presentedProduct =
      product.empty() ? std::nullopt : std::optional<std::string>(std::move(product));
  d.withKernelHost = true;
  d.node.clear();
  wire::KernelPresent request;
  request.slot = static_cast<uint32_t>(d.slot);
  request.serial = d.serial();
  request.product = d.presentedProduct;
  request.port = Bus::kernelPortPath(d.slot);
  request.access = nodeAccessOf(d);
  request.refusesLowLatency = d.device->refusesLowLatency();
  // Slot and presence are kept under the request's number. If the device is pulled and plugged in
  // again before the answer comes, its presence has changed and the old answer is ignored.
  presenting_[kernel_->present(std::move(request))] = {d.slot, d.presence};
  logLine("device " + quoted(d.serial()) + " goes to the kernel driver at " +
          Bus::kernelPortPath(d.slot));
}

void BusServer::withdrawFromKernelHost(BusDevice& d) {
  if (!d.withKernelHost) {
    return;
  }
  // Cleared even when the host no longer runs, so a second call for the same stay returns early
  // and asks for nothing.
  d.withKernelHost = false;
  d.node.clear();
  if (kernel_ && kernel_->running()) {
    kernel_->withdraw(static_cast<uint32_t>(d.slot));
  }
}

void BusServer::updateNodeAccess(BusDevice& d) {
  if (d.withKernelHost && kernel_ && kernel_->running()) {
    kernel_->setNodeAccess(static_cast<uint32_t>(d.slot), nodeAccessOf(d));
  }
}

void BusServer::kernelRequestDone(const wire::KernelDone& done) {
  if (!done.error.empty()) {
    log_ << "nxdevsim: warning: kernel device host: " << done.error << '\n' << std::flush;
  }
  auto it = presenting_.find(done.seq);
  // Not every request presents a device: a number that is not listed needs no more than the
  // warning above. The same goes for requests forgotten when the host ended.
  if (it == presenting_.end()) {
    return;
  }
  const auto [slot, presence] = it->second;
  presenting_.erase(it);
  BusDevice* d = bus_->findSlot(slot);
  // A stay that was 7 when requested and is 9 now fails this test. An answer with an error leaves
  // the node empty, which handleControl() then reports to its client.
  if (d != nullptr && d->presence == presence && d->withKernelHost && done.error.empty()) {
    d->node = done.node;
    logLine("device " + quoted(d->serial()) + " is at " + done.node);
  }
}

void BusServer::kernelOpenRefused(uint32_t slot) {
  BusDevice* d = bus_->findSlot(static_cast<int>(slot));
  if (d == nullptr || !d->withKernelHost || !d->device->refusesOpens()) {
    return;
  }
  d->device->admitOpen();  // counts the refusal
  logLine("node of " + quoted(d->serial()) + " refused an open");
  // When the last counted refusal is used up, the node must be told to let opens through; it would
  // otherwise go on refusing.
  if (!d->device->refusesOpens()) {
    updateNodeAccess(*d);
  }
}

void BusServer::kernelModemLines(uint32_t slot, bool dtr, bool rts) {
  BusDevice* d = bus_->findSlot(static_cast<int>(slot));
  if (d == nullptr || !d->withKernelHost) {
    return;
  }
  // Worked out before the old state is overwritten. Only a change from on to off counts, so a
  // repeated report of off restarts nothing.
  const bool dtrDropped = d->dtr && !dtr;
  d->dtr = dtr;
  d->rts = rts;
  if (!dtrDropped || !d->device->restartsWhenDtrDrops()) {
    return;
  }
  // The processor's reset follows DTR: it starts again from power-on, and
  // what it was answering is lost, in the chip's buffer too.
  ++d->dtrRestarts;
  d->device->restart();
  d->chip.clear();
  // Raising the epoch discards the replies already scheduled for the holder, while its connection
  // stays open: the device has restarted but has not left the bus.
  if (Connection* c = connection(d->handle); c != nullptr) {
    ++c->epoch;
  }
  bus_->saveProfile(*d);
  logLine("device " + quoted(d->serial()) + " restarted: DTR dropped");
}

// The send is tried at once, and a failure in it can close the connection, so callers must not
// assume that c is still open afterwards.
void BusServer::queueFrame(Connection& c, MessageType type, std::span<const uint8_t> payload) {
  wire::appendFrame(c.out, type, payload);
  flush(c);
}

// Sends as much as the socket takes. outStart marks where the unsent part begins: with 100 bytes
// queued and 60 taken it becomes 60, and the next call goes on from there.
void BusServer::flush(Connection& c) {
  while (c.out.size() > c.outStart) {
    ssize_t n = ::send(c.fd, c.out.data() + c.outStart, c.out.size() - c.outStart,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A full socket is no error: the rest stays queued, and run() asks to be told when the
      // socket is writable again.
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        closeConnection(c);
      }
      return;
    }
    c.outStart += static_cast<size_t>(n);
  }
  c.out.clear();
  c.outStart = 0;
}

void BusServer::closeConnection(Connection& c) {
  // Several paths can close the same connection in one pass, so a second call does nothing.
  if (c.closing) {
    return;
  }
  // Only marked here and freed at the end of the pass, because callers further up still hold a
  // reference to c.
  c.closing = true;
  // The handle is compared with this connection's id, so a device that has since been released or
  // taken by another connection is left alone.
  if (c.device != nullptr && c.device->handle == c.id) {
    c.device->handle = 0;
    c.device->device->clearInput();
  }
  c.device = nullptr;
  // Shut down now, so the client sees the end at once even though the
  // descriptor is closed only after this pass of the loop.
  ::shutdown(c.fd, SHUT_RDWR);
}

void BusServer::watchOwner() {
  // Signal 0 sends nothing and only tests whether the process exists. Other errors do not count as
  // its end: a lack of permission, for one, shows that it is still there.
  if (::kill(options_.exitWithPid, 0) != 0 && errno == ESRCH) {
    log_ << "nxdevsim: process " << options_.exitWithPid << " has ended; stopping\n";
    stopping_ = true;
    return;
  }
  // Timers fire once, so each check sets the next one, half a second later.
  timers_.add(Clock::now() + kOwnerCheckInterval, [this] { watchOwner(); });
}

void BusServer::announce() {
  // Programs hear of a kernel device's change once its node has changed.
  if (kernel_) {
    // May run later than this call, once the host has dealt with its requests, so several changes
    // can be under way before programs are told.
    kernel_->afterSettled([this] { notifier_.announceDeviceChange(); });
  } else {
    notifier_.announceDeviceChange();
  }
}

void BusServer::logLine(const std::string& line) {
  if (options_.verbose) {
    log_ << "nxdevsim: " << line << '\n' << std::flush;
  }
}

}  // namespace nxdevsim::server
