// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/PresentedDevice.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "sim/wire/Bytes.h"
#include "sim/wire/UnixSocket.h"

namespace nxdevsim::kernel {
namespace {

constexpr std::chrono::milliseconds kOpenAnswerBound{5000};
constexpr uint32_t kStatusOk = 0;

// Writes what it can without waiting; the rest stays queued.
void drain(int fd, std::vector<uint8_t>& queue, bool socket) {
  size_t done = 0;
  while (done < queue.size()) {
    const ssize_t n =
        socket ? ::send(fd, queue.data() + done, queue.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT)
               : ::write(fd, queue.data() + done, queue.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    if (n <= 0) {
      done = queue.size();  // the other end has gone: so have the bytes
      break;
    }
    done += static_cast<size_t>(n);
  }
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace

std::unique_ptr<PresentedDevice> PresentedDevice::open(const std::string& busSocket,
                                                       const std::string& serial,
                                                       std::string& error) {
  const int fd = wire::connectUnix(busSocket);
  if (fd < 0) {
    error = "cannot reach the bus at " + busSocket;
    return nullptr;
  }
  std::vector<uint8_t> payload;
  wire::ByteWriter(payload).text(serial);
  std::unique_ptr<PresentedDevice> d(new PresentedDevice(fd));
  std::optional<wire::Frame> answer;
  if (wire::sendAll(fd, wire::encodeFrame(wire::MessageType::OpenKernel, payload))) {
    answer = wire::receiveFrame(fd, d->busReader_, kOpenAnswerBound);
  }
  uint32_t status = 0xFFFFFFFF;
  if (answer && answer->type == wire::MessageType::OpenResult) {
    wire::ByteReader r(answer->payload);
    status = r.u32();
  }
  if (status != kStatusOk) {
    error = "the bus did not open the device (status " + std::to_string(status) + ")";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return d;
}

PresentedDevice::~PresentedDevice() {
  unplug();
}

void PresentedDevice::takeNode(std::unique_ptr<TtyNode> node, DeviceRecord record,
                               uint32_t nodeNumber) {
  node_ = std::move(node);
  record_ = std::move(record);
  nodeNumber_ = nodeNumber;
}

int PresentedDevice::openWritesPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return -1;
  }
  // Room for as much as the host queues for the bus; a smaller pipe merely
  // makes a program's writes shorter when the host falls behind.
  ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kMostQueued));
  writes_ = ends[0];
  return ends[1];
}

void PresentedDevice::addPollFds(std::vector<pollfd>& fds) const {
  if (busFd_ >= 0) {
    fds.push_back({busFd_, static_cast<short>(POLLIN | (toBus_.empty() ? 0 : POLLOUT)), 0});
  }
  if (writes_ >= 0) {
    fds.push_back({writes_, POLLIN, 0});
  }
  if (node_ && !node_->hungUp()) {
    fds.push_back(
        {node_->master(), static_cast<short>(POLLIN | (toNode_.empty() ? 0 : POLLOUT)), 0});
  }
}

void PresentedDevice::onReady(const pollfd& ready) {
  if (ready.revents == 0) {
    return;
  }
  if (ready.fd == busFd_ && busFd_ >= 0) {
    if (ready.revents & POLLOUT) {
      writeBus();
    }
    if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
      readBus();
    }
    return;
  }
  if (ready.fd == writes_ && writes_ >= 0) {
    forwardFrom(writes_);
    return;
  }
  if (node_ && !node_->hungUp() && ready.fd == node_->master()) {
    if (ready.revents & POLLOUT) {
      writeNode();
    }
    if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
      // What the slave end was given other than by a write call to the node
      // (writev, a stream's buffer, the terminal opened by its own name).
      forwardFrom(node_->master());
    }
  }
}

void PresentedDevice::takeSerialSettings(std::shared_ptr<SerialPortState> port) {
  serial_ = std::move(port);
  followLatencyTimer();
  writeBus();
}

void PresentedDevice::followLatencyTimer() {
  if (!serial_ || busFd_ < 0) {
    return;
  }
  // A timer of 0 runs out as fast as the chip can: as 1.
  const uint32_t ms = std::max<uint32_t>(serial_->latencyInForce(), 1);
  if (ms == chipLatencyMs_) {
    return;
  }
  chipLatencyMs_ = ms;
  std::vector<uint8_t> payload;
  wire::ByteWriter(payload).u32(ms);
  wire::appendFrame(toBus_, wire::MessageType::LatencyTimer, payload);
}

void PresentedDevice::forwardFrom(int fd) {
  // A program sets low latency, or a rule writes the attribute, before it
  // writes a request: the chip works by the new timer by then.
  followLatencyTimer();
  uint8_t buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && busFd_ >= 0 && toBus_.size() < kMostQueued) {
      wire::appendFrame(toBus_, wire::MessageType::Data,
                        std::span<const uint8_t>(buf, static_cast<size_t>(n)));
    }
  }
  writeBus();
}

void PresentedDevice::writeNode() {
  drain(node_->master(), toNode_, false);
}

void PresentedDevice::readBus() {
  const auto status = wire::receiveSome(busFd_, busReader_, std::chrono::microseconds(0));
  wire::Frame frame;
  while (busReader_.next(frame) == wire::FrameReader::Result::Frame) {
    if (frame.type == wire::MessageType::DeviceData && node_ && !node_->hungUp() &&
        toNode_.size() < kMostQueued) {
      toNode_.insert(toNode_.end(), frame.payload.begin(), frame.payload.end());
    }
  }
  if (node_ && !node_->hungUp() && !toNode_.empty()) {
    writeNode();
  }
  if (status == wire::ReceiveStatus::Closed) {
    closeBus();  // the device left the bus; the server says so as well
  }
}

void PresentedDevice::writeBus() {
  if (busFd_ >= 0) {
    drain(busFd_, toBus_, true);
  }
}

void PresentedDevice::closeBus() {
  if (busFd_ >= 0) {
    ::close(busFd_);
    busFd_ = -1;
  }
  toBus_.clear();
}

void PresentedDevice::unplug() {
  // Writes are refused first, so that a program that sees the hang-up finds
  // its further writes failing as on the hung-up terminal.
  if (writes_ >= 0) {
    ::close(writes_);
    writes_ = -1;
  }
  if (node_) {
    node_->hangUp();
  }
  toNode_.clear();
  closeBus();
}

}  // namespace nxdevsim::kernel
