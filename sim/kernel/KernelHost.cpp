// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/KernelHost.h"

#include "sim/kernel/NodeHolders.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "sim/kernel/IoctlRelay.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/UnixSocket.h"

namespace nxdevsim::kernel {
namespace {

using Clock = std::chrono::steady_clock;

// Ending, the host waits this long at most for programs to close the nodes
// it has hung up: under the preload, a program's next call on a node whose
// testbed owner has gone ends that program.
constexpr std::chrono::milliseconds kEndGrace{3000};

// Carries SIGTERM into the poll loop: the handler writes to end 1, and loop() watches end 0. It is
// global because a signal handler gets no object to work on.
int stopPipe[2] = {-1, -1};

// Does nothing but write(), which is allowed inside a signal handler. The pipe is non-blocking, so
// the handler cannot get stuck on a full one, and the result can be ignored: a full pipe already
// wakes the loop.
void onStopSignal(int) {
  const char c = 's';
  [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &c, 1);
}

// The error_code overload does not throw; a path that cannot be looked up counts as absent.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

// The exit code is 1 only when start() fails; any end after that, even through a broken control
// channel, gives 0. end() must follow loop(), as it releases the GLib context that loop()
// acquired.
int KernelHost::run(const HostOptions& options, std::ostream& log) {
  KernelHost host(options, log);
  if (!host.start()) {
    return 1;
  }
  host.loop();
  host.end();
  return 0;
}

KernelHost::~KernelHost() {
  // Members are destroyed only after this body has run, so without the explicit clear the devices
  // would outlive the testbed in which their nodes stand.
  devices_.clear();
  if (testbed_ != nullptr) {
    g_object_unref(testbed_);  // removes the testbed's folder
  }
}

void KernelHost::note(const std::string& text) {
  if (options_.verbose) {
    log_ << "nxdevsim-kernel: " << text << '\n' << std::flush;
  }
}

void KernelHost::warn(const std::string& text) {
  log_ << "nxdevsim-kernel: " << text << '\n' << std::flush;
}

bool KernelHost::start() {
  // F_GETFD serves as a probe: it fails with EBADF when nothing is open at that number.
  if (options_.controlFd < 0 || ::fcntl(options_.controlFd, F_GETFD) < 0) {
    warn("no control channel at descriptor " + std::to_string(options_.controlFd));
    return false;
  }
  ::fcntl(options_.controlFd, F_SETFD, FD_CLOEXEC);
  std::string error;
  if (!IoctlRelay::start(error) || ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // The relay fills in the text when its own pipe fails; an empty text means that the stop pipe
    // was the one that failed.
    warn(error.empty() ? std::string("cannot create a pipe") : error);
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  // Interrupting the server's terminal stops the server, which then ends the
  // host in order; the host itself does not stop half way.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  testbed_ = umockdev_testbed_new();
  // Asked once the testbed exists: the preload answers for one in use.
  if (!umockdev_in_mock_environment()) {
    warn(
        "must run under umockdev's preload (LD_PRELOAD=libumockdev-preload.so.0); "
        "nxdevsim serve --kernel-devices starts it so");
    return false;
  }
  // The caller owns the returned string, hence the copy into root_ and the g_free().
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  // The hello tells the server the testbed's root folder. It goes out only after the preload
  // check, so a host that cannot work does not announce itself.
  std::vector<uint8_t> payload;
  wire::ByteWriter(payload).text(root_);
  if (!wire::sendAll(options_.controlFd,
                     wire::encodeFrame(wire::MessageType::KernelHello, payload))) {
    warn("the bus server has gone");
    return false;
  }
  note("testbed at " + root_);
  return true;
}

// One round of GLib's prepare, query, poll, check and dispatch, with the caller's descriptors in
// the same poll(). On return fds has its old length again, with revents filled in; a negative
// timeoutMs sets no limit of its own.
void KernelHost::serveGlibAndPoll(std::vector<pollfd>& fds, int timeoutMs) {
  // umockdev serves its handlers on a thread of its own; the default context
  // is served here as well, so a handler bound to it would not starve.
  GMainContext* context = g_main_context_default();
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> glibFds(8);
  gint glibTimeout = -1;
  for (;;) {
    // The query returns how many entries it needs, even if the array is too short. With room for 8
    // and 11 needed, the array grows to 11 and the query runs again; with 3 needed, it shrinks to
    // 3 and the loop ends.
    const gint needed = g_main_context_query(context, priority, &glibTimeout, glibFds.data(),
                                             static_cast<gint>(glibFds.size()));
    if (needed <= static_cast<gint>(glibFds.size())) {
      glibFds.resize(static_cast<size_t>(needed));
      break;
    }
    glibFds.resize(static_cast<size_t>(needed));
  }
  const size_t ours = fds.size();
  for (const auto& g : glibFds) {
    fds.push_back({g.fd, static_cast<short>(g.events), 0});
  }
  int timeout = timeoutMs;
  // The shorter wait wins, and a negative one means no limit: -1 from the caller and 250 from GLib
  // give 250, while 100 and -1 give 100.
  if (glibTimeout >= 0 && (timeout < 0 || glibTimeout < timeout)) {
    timeout = glibTimeout;
  }
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), timeout);
  } while (rc < 0 && errno == EINTR);
  for (size_t i = 0; i < glibFds.size(); ++i) {
    // GLib's entries were appended behind the caller's, so entry i is found at ours + i.
    glibFds[i].revents = static_cast<gushort>(rc > 0 ? fds[ours + i].revents : 0);
  }
  fds.resize(ours);
  // Needed after a timeout too: a GLib timer can be due without any descriptor being ready.
  if (g_main_context_check(context, priority, glibFds.data(), static_cast<gint>(glibFds.size()))) {
    g_main_context_dispatch(context);
  }
}

void KernelHost::loop() {
  // GLib wants the thread that prepares, polls and dispatches a context to own it. end() still
  // serves the context and releases it afterwards.
  g_main_context_acquire(g_main_context_default());
  while (!ending_) {
    // The positions are fixed: 0 is the control channel, 1 the node events, 2 the stop pipe.
    // Devices' descriptors start at 3.
    std::vector<pollfd> fds = {{options_.controlFd, POLLIN, 0},
                               {IoctlRelay::eventFd(), POLLIN, 0},
                               {stopPipe[0], POLLIN, 0}};
    std::vector<PresentedDevice*> owners;
    for (auto& [slot, d] : devices_) {
      const size_t before = fds.size();
      d->addPollFds(fds);
      // owners runs parallel to fds. If the first device adds two descriptors, entries 3 and 4
      // point to it and entries 0 to 2 stay null.
      owners.resize(fds.size(), nullptr);
      for (size_t i = before; i < fds.size(); ++i) {
        owners[i] = d.get();
      }
    }
    // Without devices the loop above sizes nothing, so this brings owners to the length of fds in
    // that case.
    owners.resize(fds.size(), nullptr);
    serveGlibAndPoll(fds, -1);
    if (fds[2].revents != 0) {
      ending_ = true;
    }
    if (fds[1].revents != 0) {
      takeNodeEvents();
    }
    for (size_t i = 3; i < fds.size(); ++i) {
      if (owners[i] != nullptr && fds[i].revents != 0) {
        owners[i]->onReady(fds[i]);
      }
    }
    // Requests last: they may take devices away.
    if (fds[0].revents != 0) {
      readControl();
    }
  }
}

void KernelHost::end() {
  // As if every device were pulled out at once; then a moment for the
  // programs that held a node to see the hang-up and close it.
  std::vector<uint32_t> slots;
  // The slots are copied first because unplug() erases from devices_, which would invalidate the
  // iterator of a loop over it.
  for (const auto& [slot, d] : devices_) {
    slots.push_back(slot);
  }
  for (uint32_t slot : slots) {
    unplug(slot);
  }
  const auto deadline = Clock::now() + kEndGrace;
  // takeNodeEvents() empties this map as closes arrive, even for devices already unplugged, so the
  // wait ends early once the last program has let go.
  while (!openByPrograms_.empty() && Clock::now() < deadline) {
    std::vector<pollfd> fds = {{IoctlRelay::eventFd(), POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The time left may round down to 0 or have turned negative since the check above. A negative
    // timeout would make poll() wait without limit, so at least 1 ms is passed.
    serveGlibAndPoll(fds, static_cast<int>(std::max<int64_t>(left, 1)));
    takeNodeEvents();
  }
  g_main_context_release(g_main_context_default());
  note("ended");
}

void KernelHost::readControl() {
  // The status is looked at only after the frames have been handled, so requests that arrived just
  // before the server closed the channel are still carried out.
  const auto status = wire::receiveSome(options_.controlFd, control_, std::chrono::microseconds(0));
  wire::Frame frame;
  for (;;) {
    const auto r = control_.next(frame);
    if (r == wire::FrameReader::Result::Frame) {
      handle(frame);
      continue;
    }
    if (r == wire::FrameReader::Result::Malformed) {
      warn("damaged message from the bus server");
      ending_ = true;
    }
    break;
  }
  if (status == wire::ReceiveStatus::Closed) {
    ending_ = true;  // the server has stopped
  }
}

// A message that decodes returns from its case. One of another type, or one that does not decode,
// falls out of the switch and ends the host.
void KernelHost::handle(const wire::Frame& frame) {
  switch (frame.type) {
    case wire::MessageType::KernelPresent:
      if (auto m = wire::decodeKernelPresent(frame.payload)) {
        present(*m);
        return;
      }
      break;
    case wire::MessageType::KernelWithdraw:
      if (auto m = wire::decodeKernelWithdraw(frame.payload)) {
        withdraw(*m);
        return;
      }
      break;
    case wire::MessageType::KernelNodeState:
      if (auto m = wire::decodeKernelNodeState(frame.payload)) {
        setAccess(*m);
        return;
      }
      break;
    default:
      break;
  }
  warn("unexpected message from the bus server");
  ending_ = true;
}

void KernelHost::reply(const wire::KernelDone& done) {
  if (!wire::sendAll(options_.controlFd,
                     wire::encodeFrame(wire::MessageType::KernelDone, wire::encode(done)))) {
    ending_ = true;
  }
}

int KernelHost::lowestFreeNumber() {
  // Entries whose holders have all let go are dropped first, which frees their numbers for the
  // search below.
  std::erase_if(lingering_,
                [](const Lingering& gone) { return !stillHeld(gone.holders, gone.terminal); });
  // With devices at 0 and 2 and a lingering 1, the result is 3; once the old holder of 1 has
  // closed it, the result is 1.
  for (int n = 0;; ++n) {
    bool taken = false;
    for (const auto& [slot, d] : devices_) {
      taken = taken || d->ttyNumber() == n;
    }
    for (const auto& gone : lingering_) {
      taken = taken || gone.number == n;
    }
    if (!taken) {
      return n;
    }
  }
}

bool KernelHost::attachHandler(PresentedDevice& d, std::string& error) {
  const int writes = d.openWritesPipe();
  if (writes < 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  // The usb-serial port's folder comes second in the record's paths.
  auto port = std::make_shared<SerialPortState>(
      root_ + d.record().syspaths.at(1) + "/latency_timer", d.ttyNumber(), d.refusesLowLatency);
  // The device and the handler share one settings object, so what a program sets through ioctl is
  // what followModemLines() and reportModemLines() see.
  d.takeSerialSettings(port);
  // attach() takes over the pipe's write end even when it fails, so it must not be closed here.
  if (!IoctlRelay::attach(testbed_, d.record().node, d.nodeNumber(), writes, std::move(port),
                          error)) {
    return false;
  }
  d.handlerAttached = true;
  return true;
}

void KernelHost::present(const wire::KernelPresent& request) {
  wire::KernelDone done{request.seq, {}, {}};
  unplug(request.slot);  // a stale stay of the same slot, should there be one
  std::string error;
  auto d = PresentedDevice::open(options_.busSocket, request.serial, error);
  const int number = lowestFreeNumber();
  // Each step runs only if the one before succeeded: device, record, node. A failure anywhere
  // leaves node null, and the single check below answers with the error.
  auto record = d ? describeDevice({request.serial, request.product, request.port,
                                    request.busNumber, request.deviceNumber, number})
                  : std::nullopt;
  if (d && !record) {
    error = "bad USB port path \"" + request.port + "\"";
  }
  auto node = record ? TtyNode::create(root_, number, error) : nullptr;
  if (!node) {
    done.error = "cannot present slot " + std::to_string(request.slot) + ": " + error;
    reply(done);
    return;
  }
  node->refuseOpens(request.access != wire::NodeAccess::Open);
  d->setTtyNumber(number);
  d->access = request.access;
  // Must be set before attachHandler(), which passes it on to the port's settings.
  d->refusesLowLatency = request.refusesLowLatency;
  // Each presentation gets a new node number, starting at 1. Programs may keep an old handler
  // after a replug, and its late events then match no present device instead of the new one in the
  // same slot.
  d->takeNode(std::move(node), std::move(*record), ++lastNodeNumber_);
  // The handler and the node are in place before the "add" events go out:
  // a program may open the node as soon as it hears of it.
  if (!attachHandler(*d, error)) {
    done.error = error;
    reply(done);
    return;
  }
  GError* gerror = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, d->record().text.c_str(), &gerror)) {
    done.error = std::string("cannot add the device: ") + gerror->message;
    g_clear_error(&gerror);
    // Filed under its slot although the add failed, so that unplug() can detach the handler and
    // remove whatever part of the device was created.
    devices_[request.slot] = std::move(d);
    unplug(request.slot);
    reply(done);
    return;
  }
  done.node = d->record().node;
  note("slot " + std::to_string(request.slot) + " at " + done.node + " (" + request.port + ")");
  devices_[request.slot] = std::move(d);
  reply(done);
}

// An empty slot is no error, so callers need not check first.
void KernelHost::unplug(uint32_t slot) {
  auto it = devices_.find(slot);
  if (it == devices_.end()) {
    return;
  }
  PresentedDevice& d = *it->second;
  if (d.node() != nullptr && d.ttyNumber() >= 0) {
    const std::string terminal = d.node()->terminalName();
    // Must run before the hang-up: holdersOf() compares with the plain terminal name, whereas the
    // links of a terminal that has gone read differently (see stillHeld()).
    std::vector<Holder> holders = holdersOf(terminal);
    if (!holders.empty()) {
      lingering_.push_back({d.ttyNumber(), terminal, std::move(holders)});
    }
  }
  // As the kernel does: the open terminal hangs up first, then the devices
  // go, the tty first, each with its "remove" event.
  d.unplug();
  const auto& paths = d.record().syspaths;
  // All events go out before any folder is removed. The existence checks skip paths that a failed
  // add did not create or that went along with another folder.
  for (const auto& path : paths) {
    if (exists(root_ + path)) {
      umockdev_testbed_uevent(testbed_, path.c_str(), "remove");
    }
  }
  for (const auto& path : paths) {
    if (exists(root_ + path)) {
      umockdev_testbed_remove_device(testbed_, path.c_str());
    }
  }
  if (d.handlerAttached) {
    IoctlRelay::detach(testbed_, d.record().node, d.nodeNumber());
  }
  note("slot " + std::to_string(slot) + " left " + d.record().node);
  // d and paths refer into this entry, so nothing may use them after the erase.
  devices_.erase(it);
}

void KernelHost::withdraw(const wire::KernelWithdraw& request) {
  unplug(request.slot);
  reply({request.seq, {}, {}});
}

// A slot without a device is answered like any other, with nothing changed.
void KernelHost::setAccess(const wire::KernelNodeState& request) {
  wire::KernelDone done{request.seq, {}, {}};
  auto it = devices_.find(request.slot);
  if (it != devices_.end()) {
    PresentedDevice& d = *it->second;
    d.access = request.access;
    d.node()->refuseOpens(request.access != wire::NodeAccess::Open);
    note("slot " + std::to_string(request.slot) +
         (request.access == wire::NodeAccess::Open ? " opens again" : " refuses opens"));
  }
  reply(done);
}

std::pair<uint32_t, PresentedDevice*> KernelHost::byNodeNumber(uint32_t nodeNumber) {
  for (auto& [slot, d] : devices_) {
    if (d->nodeNumber() == nodeNumber) {
      return {slot, d.get()};
    }
  }
  return {0, nullptr};
}

void KernelHost::takeNodeEvents() {
  for (const NodeEvent& e : IoctlRelay::takeEvents()) {
    if (e.kind == NodeEvent::Closed) {
      const auto held = openByPrograms_.find(e.client);
      // Refused opens were not recorded, so their closes end here.
      if (held == openByPrograms_.end()) {
        continue;
      }
      // Erased before followModemLines() looks for other openers, or the closing program would
      // count as one itself.
      openByPrograms_.erase(held);
      if (auto [slot, d] = byNodeNumber(e.node); d != nullptr) {
        followModemLines(slot, *d, e.kind);
      }
      continue;
    }
    auto [slot, d] = byNodeNumber(e.node);
    if (d == nullptr) {
      continue;  // a node already taken away
    }
    if (e.kind == NodeEvent::LinesChanged) {
      reportModemLines(slot, *d);
      continue;
    }
    if (d->access != wire::NodeAccess::Open) {
      // Under the preload a refused open reaches the node's handler all the
      // same, right after it failed.
      std::vector<uint8_t> payload;
      wire::ByteWriter(payload).u32(slot);
      if (!wire::sendAll(options_.controlFd,
                         wire::encodeFrame(wire::MessageType::KernelRefused, payload))) {
        ending_ = true;
      }
      continue;
    }
    openByPrograms_[e.client] = e.node;
    followModemLines(slot, *d, e.kind);
  }
}

// Applies an open or a close to DTR and RTS and reports only a real change. If two programs hold
// the node, the first close returns early at the search below; the second finds no other opener
// and may drop the lines.
void KernelHost::followModemLines(uint32_t slot, PresentedDevice& d, uint32_t kind) {
  SerialPortState* port = d.serialSettings();
  if (port == nullptr || d.node() == nullptr || d.node()->hungUp()) {
    return;
  }
  bool changed = false;
  if (kind == NodeEvent::Opened) {
    // Every open raises DTR and RTS.
    changed = port->setModemLines(TIOCM_DTR | TIOCM_RTS);
  } else {
    for (const auto& [client, node] : openByPrograms_) {
      if (node == d.nodeNumber()) {
        return;  // not the last close
      }
    }
    // The last close drops them when the terminal hangs up on close, which
    // a new terminal does until a program clears HUPCL.
    termios settings{};
    // On Linux, asking the master end gives the settings that programs made on the terminal. If
    // the call fails, the lines stay as they are.
    if (::tcgetattr(d.node()->master(), &settings) == 0 && (settings.c_cflag & HUPCL) != 0) {
      changed = port->setModemLines(0);
    }
  }
  if (changed) {
    reportModemLines(slot, d);
  }
}

// Sends the slot, then one byte each for DTR and RTS; RTS alone gives 0 and 1. The lines are read
// now, not when the event was posted, so after quick changes a report may already carry the newer
// state.
void KernelHost::reportModemLines(uint32_t slot, PresentedDevice& d) {
  const int bits = d.serialSettings() != nullptr ? d.serialSettings()->modemBits() : 0;
  std::vector<uint8_t> payload;
  wire::ByteWriter writer(payload);
  writer.u32(slot);
  writer.u8((bits & TIOCM_DTR) != 0 ? 1 : 0);
  writer.u8((bits & TIOCM_RTS) != 0 ? 1 : 0);
  if (!wire::sendAll(options_.controlFd,
                     wire::encodeFrame(wire::MessageType::KernelModemLines, payload))) {
    ending_ = true;
  }
}

}  // namespace nxdevsim::kernel
