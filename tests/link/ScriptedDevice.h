// SPDX-License-Identifier: Apache-2.0
// One device behind the FTDI library's table, answering as a script says:
// the driver lists it (serial "1001", description "Navrix"), the program's
// writes go to the script, and the counts the driver reports (bytes waiting,
// bytes written, bytes read) are the script's to choose, right or wrong.
// The NXUSB table lists nothing, but an entry of its kind opened by hand
// reaches the same script (its read is the script's Read, answered at once).
// For tests and fuzzers that drive the scan, the write thread or the channel
// from one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "link/DriverApi.h"

class IDeviceScript {
 public:
  virtual ~IDeviceScript() = default;
  // FT_OpenEx, SV_OpenDevice: true when the device opens.
  virtual bool Open() = 0;
  virtual void Close() {}
  // FT_Write, SV_Write: the status, and `written` as the driver reports it.
  virtual DriverStatus Write(std::span<const std::uint8_t> bytes, std::uint32_t& written) = 0;
  // FT_GetStatus: the bytes the driver says are waiting.
  virtual DriverStatus Waiting(std::uint32_t& bytes) = 0;
  // FT_Read, SV_ReadNotTimeOut into `room` bytes: the status, and `read` as
  // the driver reports it (which need not be what it copied).
  virtual DriverStatus Read(std::span<std::uint8_t> room, std::uint32_t& read) = 0;
};

inline constexpr char ScriptedDeviceSerial[] = "1001";

// What a scripted device has sent and the host has not read yet, with the
// status and read counts a driver reports for it: a reply can show up only
// after some status polls, and be reported longer than it is.
class TQueuedReplies {
 public:
  void Send(std::span<const std::uint8_t> bytes, int latePolls = 0, std::uint32_t extra = 0) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    LatePolls = latePolls;
    Extra = extra;
  }
  // For the device's Waiting().
  std::uint32_t Waiting() {
    if (LatePolls > 0) {
      --LatePolls;
      return 0;
    }
    return static_cast<std::uint32_t>(Bytes.size()) + (Bytes.empty() ? 0 : Extra);
  }
  // For the device's Read(): the bytes copied, as reported.
  std::uint32_t Read(std::span<std::uint8_t> room) {
    const std::size_t count = std::min(room.size(), Bytes.size());
    std::copy_n(Bytes.begin(), count, room.begin());
    Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<std::uint32_t>(count);
  }

 private:
  std::deque<std::uint8_t> Bytes;
  int LatePolls = 0;
  std::uint32_t Extra = 0;
};

// A scripted device whose replies wait in a queue until the host reads them.
class TQueuedDeviceScript : public IDeviceScript {
 public:
  DriverStatus Waiting(std::uint32_t& bytes) override {
    bytes = Replies.Waiting();
    return StatusOk;
  }
  DriverStatus Read(std::span<std::uint8_t> room, std::uint32_t& read) override {
    read = Replies.Read(room);
    return StatusOk;
  }

 protected:
  TQueuedReplies Replies;
};

// Serves `script` while it lives, then puts both tables back as they were.
// One at a time, and no other thread may use the tables meanwhile.
class TScriptedDeviceTables {
 public:
  explicit TScriptedDeviceTables(IDeviceScript& script);
  ~TScriptedDeviceTables();
  TScriptedDeviceTables(const TScriptedDeviceTables&) = delete;
  TScriptedDeviceTables& operator=(const TScriptedDeviceTables&) = delete;

 private:
  TFtdiApi SavedFtdi;
  TNxUsbApi SavedNxUsb;
  std::unique_ptr<QLibrary> Placeholder;  // makes both libraries count as loaded
};
