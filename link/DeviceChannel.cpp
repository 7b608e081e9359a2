// SPDX-License-Identifier: Apache-2.0
#include "link/DeviceChannel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "link/DriverApi.h"
#include "link/KernelSerialPort.h"
#include "link/ReplyGathering.h"
#include "link/TickCount.h"

namespace {

constexpr std::uint32_t MaxChunkBytes = 64;
constexpr std::uint32_t ChunkPauseMs = 1;
constexpr std::uint32_t PollIntervalMs = 1;

constexpr std::uint32_t FtdiReadTimeoutMs = 1000;
constexpr std::uint32_t FtdiWriteTimeoutMs = 200;
constexpr std::uint32_t NxUsbReadTimeoutMs = 500;
constexpr std::uint32_t NxUsbWriteTimeoutMs = 200;

// Every kind other than dkFtdi and dkKernelSerial is served by NXUSB.
bool IsFtdi(const TDevEntry& entry) {
  return entry.Kind == dkFtdi;
}

bool IsKernelSerial(const TDevEntry& entry) {
  return entry.Kind == dkKernelSerial;
}

bool LibraryAvailable(const TDevEntry& entry) {
  if (IsKernelSerial(entry)) {
    return true;  // the node itself tells whether it can be used
  }
  return IsFtdi(entry) ? FtdiAvailable() : NxUsbAvailable();
}

// Never more than was asked for, whatever a driver reports.
std::int32_t ByteCount(std::uint32_t read, std::uint32_t asked) {
  return static_cast<std::int32_t>(std::min(read, asked));
}

// The bytes waiting in the FTDI receive queue (0 when the call fails).
std::uint32_t FtdiWaiting(const TDevEntry& entry) {
  std::uint32_t rx = 0;
  std::uint32_t tx = 0;
  std::uint32_t event = 0;
  if (FtdiApi.FT_GetStatus(entry.FtdiHandle, &rx, &tx, &event) != FT_OK) {
    return 0;
  }
  return rx;
}

std::int32_t FtdiRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                      std::uint32_t timeoutMs) {
  const std::uint32_t start = GetTickCount32();
  if (entry.FtdiHandle == nullptr) {
    return 0;
  }
  if (maxBytes > 0) {
    std::memset(buffer, 0, maxBytes);
  }
  // The chip keeps its own latency timer: the library is never asked to
  // change it.
  const std::uint32_t quietMs = ReplyQuietMs(ChipDefaultLatencyMs);
  std::uint32_t rx = 0;
  std::uint32_t lastChange = start;
  while (WithinTimeout(start, GetTickCount32(), timeoutMs)) {
    const std::uint32_t waiting = FtdiWaiting(entry);
    const std::uint32_t now = GetTickCount32();
    // Each pause counts from the status it follows.
    const TPauseStart asked = PauseStartNow();
    if (waiting != rx) {
      rx = waiting;
      lastChange = now;
    }
    // The reply is whole once maxBytes are there or, after its first byte,
    // the line has been quiet for longer than a pause within a reply.
    if (rx >= maxBytes || (rx > 0 && !WithinTimeout(lastChange, now, quietMs))) {
      break;
    }
    SleepMsFrom(asked, PollIntervalMs);
  }
  rx = std::min(rx, maxBytes);
  if (rx == 0) {
    return 0;
  }
  std::uint32_t read = 0;
  if (FtdiApi.FT_Read(entry.FtdiHandle, buffer, rx, &read) != FT_OK) {
    return 0;
  }
  return ByteCount(read, rx);
}

void FtdiDiscardQueued(TDevEntry& entry) {
  if (entry.FtdiHandle == nullptr) {
    return;
  }
  const std::uint32_t start = GetTickCount32();
  const std::uint32_t quietMs = ReplyQuietMs(ChipDefaultLatencyMs);
  std::uint32_t lastChange = start;
  std::array<std::uint8_t, 256> scratch{};
  while (WithinTimeout(start, GetTickCount32(), DiscardBoundMs)) {
    const std::uint32_t waiting = std::min<std::uint32_t>(FtdiWaiting(entry), scratch.size());
    const TPauseStart asked = PauseStartNow();
    if (waiting > 0) {
      std::uint32_t read = 0;
      if (FtdiApi.FT_Read(entry.FtdiHandle, scratch.data(), waiting, &read) != FT_OK) {
        return;
      }
      lastChange = GetTickCount32();
      continue;
    }
    if (!WithinTimeout(lastChange, GetTickCount32(), quietMs)) {
      return;
    }
    SleepMsFrom(asked, PollIntervalMs);
  }
}

std::int32_t NxUsbRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes) {
  std::uint32_t read = 0;
  if (entry.NxUsbHandle != nullptr) {
    NxUsbApi.SV_ReadNotTimeOut(entry.NxUsbHandle, buffer, maxBytes, &read);
  }
  return ByteCount(read, maxBytes);
}

// The library waits for each read by the read time-out: a short one while
// taking in, the usual one again afterwards.
void NxUsbDiscardQueued(TDevEntry& entry) {
  if (entry.NxUsbHandle == nullptr) {
    return;
  }
  NxUsbApi.SV_SetTimeouts(entry.NxUsbHandle, ReplyQuietMs(0), NxUsbWriteTimeoutMs);
  const std::uint32_t start = GetTickCount32();
  std::array<std::uint8_t, 256> scratch{};
  std::uint32_t read = 0;
  do {
    read = 0;
    if (NxUsbApi.SV_ReadNotTimeOut(entry.NxUsbHandle, scratch.data(), scratch.size(), &read) !=
        StatusOk) {
      break;
    }
  } while (read > 0 && WithinTimeout(start, GetTickCount32(), DiscardBoundMs));
  NxUsbApi.SV_SetTimeouts(entry.NxUsbHandle, NxUsbReadTimeoutMs, NxUsbWriteTimeoutMs);
}

}  // namespace

bool DeviceOpen(TDevEntry& entry) {
  if (!LibraryAvailable(entry)) {
    return false;
  }
  // By the text the driver listed, not by "%d" of the device number: a serial
  // text with leading zeros or one that is no number names no device in its
  // decimal form, and such a device could never be opened.
  char* serial = entry.SerialText.data();
  if (IsKernelSerial(entry)) {
    return KernelSerialOpen(entry);
  }
  if (IsFtdi(entry)) {
    if (FtdiApi.FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &entry.FtdiHandle) != FT_OK ||
        entry.FtdiHandle == nullptr) {
      return false;
    }
    FtdiApi.FT_SetTimeouts(entry.FtdiHandle, FtdiReadTimeoutMs, FtdiWriteTimeoutMs);
    return true;
  }
  if (NxUsbApi.SV_OpenDevice(entry.DeviceCode, serial, &entry.NxUsbHandle) != StatusOk ||
      entry.NxUsbHandle == nullptr) {
    return false;
  }
  NxUsbApi.SV_SetTimeouts(entry.NxUsbHandle, NxUsbReadTimeoutMs, NxUsbWriteTimeoutMs);
  return true;
}

std::string DeviceOpenRefusal(const TDevEntry& entry) {
  return IsKernelSerial(entry) ? KernelSerialOpenRefusal() : std::string();
}

void DeviceClose(TDevEntry& entry) {
  if (!LibraryAvailable(entry)) {
    return;
  }
  if (IsKernelSerial(entry)) {
    KernelSerialClose(entry);
    return;
  }
  if (IsFtdi(entry)) {
    if (entry.FtdiHandle != nullptr) {
      FtdiApi.FT_ResetDevice(entry.FtdiHandle);
      FtdiApi.FT_Close(entry.FtdiHandle);
    }
    entry.FtdiHandle = nullptr;
    return;
  }
  if (entry.NxUsbHandle != nullptr) {
    NxUsbApi.SV_CloseDevice(&entry.NxUsbHandle);
  }
  entry.NxUsbHandle = nullptr;
}

bool DeviceWriteChunk(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& written) {
  written = 0;
  if (!LibraryAvailable(entry)) {
    return false;
  }
  if (IsKernelSerial(entry)) {
    return KernelSerialWriteChunk(entry, data, count, written);
  }
  if (IsFtdi(entry)) {
    if (entry.FtdiHandle == nullptr) {
      return false;
    }
    // The library's parameter is not const; it only reads the bytes.
    return FtdiApi.FT_Write(entry.FtdiHandle, const_cast<std::uint8_t*>(data), count, &written) ==
           FT_OK;
  }
  if (entry.NxUsbHandle == nullptr) {
    return false;
  }
  return NxUsbApi.SV_Write(entry.NxUsbHandle, data, count, &written) == StatusOk;
}

bool DeviceWrite(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count) {
  std::uint32_t remaining = count;
  std::uint32_t offset = 0;
  while (remaining > 0) {
    const std::uint32_t chunk = std::min(remaining, MaxChunkBytes);
    std::uint32_t written = 0;
    if (!DeviceWriteChunk(entry, data + offset, chunk, written) || written != chunk) {
      return false;
    }
    // The pause counts from the moment the chunk was taken.
    const TPauseStart taken = PauseStartNow();
    remaining -= chunk;
    offset += chunk;
    if (remaining > 0) {
      SleepMsFrom(taken, ChunkPauseMs);
    }
  }
  return true;
}

void DeviceDiscardQueued(TDevEntry& entry) {
  if (!LibraryAvailable(entry)) {
    return;
  }
  if (IsKernelSerial(entry)) {
    KernelSerialDiscardQueued(entry);
  } else if (IsFtdi(entry)) {
    FtdiDiscardQueued(entry);
  } else {
    NxUsbDiscardQueued(entry);
  }
}

std::int32_t DeviceRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                        std::uint32_t timeoutMs) {
  if (!LibraryAvailable(entry)) {
    return 0;
  }
  if (IsKernelSerial(entry)) {
    return KernelSerialRead(entry, buffer, maxBytes, timeoutMs);
  }
  return IsFtdi(entry) ? FtdiRead(entry, buffer, maxBytes, timeoutMs)
                       : NxUsbRead(entry, buffer, maxBytes);
}
