// SPDX-License-Identifier: Apache-2.0
#include "sim/lib/DeviceChannel.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/lib/DriverStatus.h"
#include "sim/wire/BusPath.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/UnixSocket.h"

namespace nxdevsim::client {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// A server that does not answer an open within this is stuck.
constexpr std::chrono::milliseconds kOpenAnswerTimeout{5000};
}  // namespace

// Sends the request and waits for the server's verdict. `out` is set only on kStatusOk, and the
// new channel then owns the descriptor; on every other path it is closed here.
uint32_t DeviceChannel::open(wire::MessageType request, std::span<const uint8_t> payload,
                             std::shared_ptr<DeviceChannel>& out) {
  int fd = wire::connectUnix(wire::defaultBusPath());
  if (fd < 0) {
    return kStatusDeviceNotFound;
  }
  wire::FrameReader reader;
  std::optional<wire::Frame> answer;
  if (wire::sendAll(fd, wire::encodeFrame(request, payload))) {
    answer = wire::receiveFrame(fd, reader, kOpenAnswerTimeout);
  }
  // Stands when sending fails, no answer comes in time or the answer is of another type; a payload
  // too short for a status gives the same.
  uint32_t status = kStatusIoError;
  if (answer && answer->type == wire::MessageType::OpenResult) {
    wire::ByteReader r(answer->payload);
    status = r.u32();
    if (!r.ok()) {
      status = kStatusIoError;
    }
  }
  if (status != kStatusOk) {
    ::close(fd);
    return status;
  }
  out.reset(new DeviceChannel(fd));
  out->reader_ = std::move(reader);  // a reply may already follow the answer
  return kStatusOk;
}

DeviceChannel::~DeviceChannel() {
  ::close(fd_);
}

// Moves the payload of each complete DeviceData frame into received_ and drops other frames. True
// means that bytes were added, which is what ends the wait in pump(). A malformed stream ends the
// channel for good.
bool DeviceChannel::unpack() {
  bool added = false;
  wire::Frame frame;
  for (;;) {
    switch (reader_.next(frame)) {
      case wire::FrameReader::Result::Frame:
        if (frame.type == wire::MessageType::DeviceData && !frame.payload.empty()) {
          received_.insert(received_.end(), frame.payload.begin(), frame.payload.end());
          added = true;
        }
        continue;
      case wire::FrameReader::Result::Malformed:
        gone_ = true;
        return added;
      case wire::FrameReader::Result::Incomplete:
        return added;
    }
  }
}

// Needs mutex_ held. Returns once data has been added, the time is up or the device has gone; a
// wait of 0 only collects what has already arrived.
void DeviceChannel::pump(microseconds wait) {
  const auto deadline = Clock::now() + wait;
  // First everything that is already there.
  auto status = wire::ReceiveStatus::Received;
  while (status == wire::ReceiveStatus::Received) {
    status = wire::receiveSome(fd_, reader_, microseconds(0));
  }
  gone_ = gone_ || status == wire::ReceiveStatus::Closed;
  bool added = unpack();
  // Part of a frame, or a frame without data, does not end the wait. The time left is worked out
  // afresh from the deadline, so such arrivals do not prolong it.
  while (!gone_ && !added) {
    auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    status = wire::receiveSome(fd_, reader_, left);
    if (status == wire::ReceiveStatus::Closed) {
      gone_ = true;
    } else if (status == wire::ReceiveStatus::TimedOut) {
      break;
    }
    added = unpack();
  }
  if (gone_) {
    // A device that has left the bus answers nothing, not even what was queued.
    received_.clear();
  }
}

bool DeviceChannel::gone() {
  std::lock_guard lock(mutex_);
  pump(microseconds(0));
  return gone_;
}

uint32_t DeviceChannel::write(const void* data, uint32_t count, uint32_t* written) {
  if (written == nullptr || (data == nullptr && count > 0)) {
    return kStatusInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  *written = 0;
  // No need to look for news first: once the server has let the device go,
  // sending fails by itself.
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  // A longer request is cut to kLargestWrite and still succeeds, so the caller must look at
  // *written and send the rest itself.
  const uint32_t n = std::min(count, kLargestWrite);
  if (n == 0) {
    return kStatusOk;
  }
  auto bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(data), n);
  if (!wire::sendAll(fd_, wire::encodeFrame(wire::MessageType::Data, bytes))) {
    // Remembered, so that later calls fail as well; the unread bytes go too, as in pump().
    gone_ = true;
    received_.clear();
    return kStatusDeviceNotFound;
  }
  *written = n;
  return kStatusOk;
}

uint32_t DeviceChannel::waiting(uint32_t* count) {
  if (count == nullptr) {
    return kStatusInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  *count = 0;
  pump(microseconds(0));
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  *count = static_cast<uint32_t>(received_.size());
  return kStatusOk;
}

// The caller holds mutex_ and has checked the pointers. The minimum is taken as size_t, before
// narrowing, so the result fits in 32 bits. With max 64 and 100 bytes received, 64 are copied and
// 36 stay for the next call.
uint32_t DeviceChannel::takeLocked(void* buffer, uint32_t max, uint32_t* got) {
  const auto n = static_cast<uint32_t>(std::min<size_t>(max, received_.size()));
  std::copy_n(received_.begin(), n, static_cast<uint8_t*>(buffer));
  received_.erase(received_.begin(), received_.begin() + n);
  *got = n;
  return kStatusOk;
}

// Does not wait: with nothing received it succeeds with *got at 0.
uint32_t DeviceChannel::read(void* buffer, uint32_t max, uint32_t* got) {
  if (got == nullptr || (buffer == nullptr && max > 0)) {
    return kStatusInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  *got = 0;
  pump(microseconds(0));
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  return takeLocked(buffer, max, got);
}

// Waits for the first bytes, not for `max` of them: with max 64 and a timeout of 100 ms, 10 bytes
// arriving after 30 ms are returned at once. Running out of time is a success with *got at 0. The
// mutex stays held meanwhile, so other calls on this channel wait too.
uint32_t DeviceChannel::readWithTimeout(void* buffer, uint32_t max, uint32_t* got) {
  if (got == nullptr || (buffer == nullptr && max > 0)) {
    return kStatusInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  *got = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  pump(microseconds(0));
  while (!gone_ && received_.empty()) {
    auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pump(left);
  }
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  return takeLocked(buffer, max, got);
}

uint32_t DeviceChannel::reset() {
  std::lock_guard lock(mutex_);
  // Brings in what has already arrived, so that the clear below discards it along with the older
  // bytes; otherwise it would turn up in a read after the reset.
  pump(microseconds(0));
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  received_.clear();
  if (!wire::sendAll(fd_, wire::encodeFrame(wire::MessageType::Reset, {}))) {
    gone_ = true;
    return kStatusDeviceNotFound;
  }
  return kStatusOk;
}

uint32_t DeviceChannel::setTimeouts(uint32_t readMs, uint32_t writeMs) {
  std::lock_guard lock(mutex_);
  pump(microseconds(0));
  if (gone_) {
    return kStatusDeviceNotFound;
  }
  // Used from the next readWithTimeout() on; a device that has gone leaves the old value in place.
  readTimeoutMs_ = readMs;
  (void)writeMs;  // writes never wait: the device takes every packet at once
  return kStatusOk;
}

}  // namespace nxdevsim::client
