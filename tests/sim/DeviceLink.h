// SPDX-License-Identifier: Apache-2.0
#pragma once
// One open device for the tests, over either stand-in driver: writes go out
// in 64-byte calls as a host sends them, reads gather bytes up to a count or
// a bound.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/DriverLibraries.h"

namespace nxfw::testkit {

// Lets a test talk to an opened device in the same way over either driver. A caller mostly uses
// exchange, which writes a request and then reads a counted reply; the two subclasses supply the
// driver calls, and both send through writeInChunks. Reads poll until the count is reached, the
// driver reports a failure or a steady-clock deadline passes, and then return what they have. A
// link closes its handle when destroyed and keeps a reference to its driver, so the driver must
// outlive it.
enum class Driver { Ftdi, NxUsb };

inline const char* driverName(Driver d) {
  return d == Driver::Ftdi ? "ftdi" : "nxusb";
}

class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Status of the first failing driver write, or 0.
  virtual uint32_t write(std::span<const uint8_t> bytes) = 0;
  // Bytes that came before count were reached or the bound passed.
  virtual std::vector<uint8_t> read(size_t count, std::chrono::milliseconds bound) = 0;
  virtual uint32_t close() = 0;
  virtual void* handle() const = 0;

  // A failed write gives the same empty result as a device that stays silent. A reply cut off by
  // the bound comes back short, so callers compare the size or the whole content.
  std::vector<uint8_t> exchange(std::span<const uint8_t> request, size_t replyBytes,
                                std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (write(request) != 0) {
      return {};
    }
    return read(replyBytes, bound);
  }

 protected:
  // Sends `bytes` in 64-byte driver calls; `send(data, count, &written)`
  // is one call. Status of the first failing call, 0xFFFF for a short one.
  template <class Send>
  static uint32_t writeInChunks(std::span<const uint8_t> bytes, Send&& send) {
    // A 526-byte write request goes out as eight calls of 64 bytes and one of 14. An empty span
    // makes no call and returns 0.
    for (size_t off = 0; off < bytes.size(); off += 64) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(64, bytes.size() - off));
      uint32_t written = 0;
      const uint32_t status = send(bytes.data() + off, n, &written);
      if (status != 0) {
        return status;
      }
      if (written != n) {
        return 0xFFFF;
      }
    }
    return 0;
  }
};

class FtdiLink : public DeviceLink {
 public:
  FtdiLink(FtdiDriver& driver, void* handle) : drv_(driver), handle_(handle) {}
  ~FtdiLink() override { close(); }

  uint32_t write(std::span<const uint8_t> bytes) override {
    return writeInChunks(bytes, [this](const uint8_t* data, uint32_t n, uint32_t* written) {
      return drv_.FT_Write(handle_, const_cast<uint8_t*>(data), n, written);
    });
  }

  std::vector<uint8_t> read(size_t count, std::chrono::milliseconds bound) override {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      uint32_t rx = 0, tx = 0, ev = 0;
      // Asks how much is queued first, so that FT_Read is asked for no more than is there and does
      // not wait for bytes still to come, which could overrun the deadline.
      if (drv_.FT_GetStatus(handle_, &rx, &tx, &ev) != 0) {
        break;
      }
      if (rx == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      std::vector<uint8_t> buf(std::min<size_t>(rx, count - got.size()));
      uint32_t n = 0;
      if (drv_.FT_Read(handle_, buf.data(), static_cast<uint32_t>(buf.size()), &n) != 0) {
        break;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    return got;
  }

  uint32_t close() override {
    if (handle_ == nullptr) {
      return 0;
    }
    drv_.FT_ResetDevice(handle_);
    uint32_t status = drv_.FT_Close(handle_);
    // Cleared whatever FT_Close returned, so a later close, including the destructor's, does
    // nothing and returns 0.
    handle_ = nullptr;
    return status;
  }
  void* handle() const override { return handle_; }

 private:
  FtdiDriver& drv_;
  void* handle_;
};

class NxUsbLink : public DeviceLink {
 public:
  NxUsbLink(NxUsbDriver& driver, void* handle) : drv_(driver), handle_(handle) {}
  ~NxUsbLink() override { close(); }

  uint32_t write(std::span<const uint8_t> bytes) override {
    return writeInChunks(bytes, [this](const uint8_t* data, uint32_t n, uint32_t* written) {
      return drv_.SV_Write(handle_, data, n, written);
    });
  }

  std::vector<uint8_t> read(size_t count, std::chrono::milliseconds bound) override {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::vector<uint8_t> buf(count - got.size());
      uint32_t n = 0;
      drv_.SV_ReadNotTimeOut(handle_, buf.data(), static_cast<uint32_t>(buf.size()), &n);
      got.insert(got.end(), buf.begin(), buf.begin() + n);
      // The read's status is not looked at, so an empty read could mean silence or a lost device.
      // A write of zero bytes tells them apart without sending anything; n is reused for its
      // count.
      if (n == 0 && drv_.SV_Write(handle_, buf.data(), 0, &n) != 0) {
        break;  // the device has gone
      }
    }
    return got;
  }

  uint32_t close() override {
    if (handle_ == nullptr) {
      return 0;
    }
    return drv_.SV_CloseDevice(&handle_);
  }
  void* handle() const override { return handle_; }

 private:
  NxUsbDriver& drv_;
  void* handle_;
};

}  // namespace nxfw::testkit
