// SPDX-License-Identifier: Apache-2.0
#pragma once
// One open device as a driver library holds it: a connection to the bus
// server that carries the host's writes to the device and the device's
// replies back into a receive queue. Bytes reach the queue when the server
// delivers them, so a reply can be late or come in pieces. Once the device
// has left the bus (the server ends the connection) every call fails.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "sim/wire/Frame.h"

namespace nxdevsim::client {

class DeviceChannel {
 public:
  // Asks the server to open a device; on success the channel is in out.
  static uint32_t open(wire::MessageType request, std::span<const uint8_t> payload,
                       std::shared_ptr<DeviceChannel>& out);
  ~DeviceChannel();
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  // The device takes at most one USB packet's worth (64 bytes) per call.
  uint32_t write(const void* data, uint32_t count, uint32_t* written);
  // Bytes waiting in the receive queue, without waiting for more.
  uint32_t waiting(uint32_t* count);
  // Takes up to max queued bytes, without waiting.
  uint32_t read(void* buffer, uint32_t max, uint32_t* got);
  // Waits up to the read time-out for a first byte, then takes up to max of
  // the bytes that have arrived by then. A reply arrives whole unless the
  // device sends it in pieces, so waiting longer would only slow every read
  // down.
  uint32_t readWithTimeout(void* buffer, uint32_t max, uint32_t* got);
  // Drops everything queued, here and in the device.
  uint32_t reset();
  uint32_t setTimeouts(uint32_t readMs, uint32_t writeMs);

  bool gone();

  static constexpr uint32_t kLargestWrite = 64;
  static constexpr uint32_t kDefaultReadTimeoutMs = 500;

 private:
  explicit DeviceChannel(int fd) : fd_(fd) {}
  // Moves what the server sent into the queue, waiting up to wait for it.
  void pump(std::chrono::microseconds wait);
  bool unpack();
  uint32_t takeLocked(void* buffer, uint32_t max, uint32_t* got);

  std::mutex mutex_;
  int fd_;
  wire::FrameReader reader_;
  std::deque<uint8_t> received_;
  bool gone_ = false;
  uint32_t readTimeoutMs_ = kDefaultReadTimeoutMs;
};

}  // namespace nxdevsim::client
