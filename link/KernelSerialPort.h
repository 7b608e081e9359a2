// SPDX-License-Identifier: Apache-2.0
// The device channel over the kernel's serial driver: a tty node opened
// exclusively in raw mode, written in chunks and read with the same poll and
// settle rule as the FTDI library's channel (the node's readiness tells that
// bytes are waiting; a non-blocking read takes them). A hang-up (the device
// went away) makes every later call fail at once, never after a time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/DevEntry.h"
#include "link/KernelSerialList.h"

// The line speed when the settings name none: what the chip has by default.
inline constexpr std::uint32_t DefaultKernelSerialBaudRate = 9600;

// True for a line speed the serial driver can be set to.
bool IsSupportedBaudRate(std::uint32_t baud);
// The line speed every later open uses. Main thread, before any device work.
void SetKernelSerialBaudRate(std::uint32_t baud);
std::uint32_t KernelSerialBaudRate();

// Opens entry.Node: read-write, no controlling terminal, non-blocking,
// exclusive (TIOCEXCL and an advisory lock), raw 8N1 without flow control at
// the configured speed, DTR and RTS left up at close, asks for low latency
// and reads the converter's latency timer back (entry.SerialLatencyMs).
// Refused (nothing written) when the node belongs to another device now
// than the entry's (serial text, and port where the entry knows it), or
// another process holds it open. True when entry.SerialFd is set.
bool KernelSerialOpen(TDevEntry& entry);
// Why this thread's latest KernelSerialOpen refused its node as another
// device's, as a log line; empty when it did not.
std::string KernelSerialOpenRefusal();
// Drops everything queued both ways and closes; SerialFd is -1 afterwards.
void KernelSerialClose(TDevEntry& entry);
// One write of at most `count` bytes within the write time-out. True unless
// the node failed (hang-up included); `written` may then be short.
bool KernelSerialWriteChunk(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count,
                            std::uint32_t& written);
// Zeroes the first maxBytes bytes, waits up to timeoutMs for a first byte,
// then gathers the reply's pieces until maxBytes have come or the line has
// been quiet for longer than the latency timer in force plus a margin, within
// the time-out. Bytes beyond maxBytes stay queued. 0 on time-out, failure or
// hang-up.
std::int32_t KernelSerialRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                              std::uint32_t timeoutMs);
// Takes in and drops what the device still sends, until the line has been
// quiet as long as a read waits for a further piece (bounded).
void KernelSerialDiscardQueued(TDevEntry& entry);

// Why the last open of a node failed, for the driver checks: the errno of
// the open (EACCES, EBUSY, ...), or nothing when it opened or was never
// tried. EWOULDBLOCK means another program of ours holds its lock.
std::optional<int> KernelSerialOpenError(const std::string& node);
// True once any open found that the driver refuses low latency.
bool KernelSerialLowLatencyRefused();
// True once any open found no latency timer to read back.
bool KernelSerialLatencyUnknown();
// The first node whose latency timer still read above 1 ms after asking for
// low latency, and its value.
struct TSlowLatencyTimer {
  std::string Node;
  std::string Serial;  // the device's serial text
  std::uint32_t Ms;
};
std::optional<TSlowLatencyTimer> KernelSerialSlowLatencyTimer();

// Test hook: who a node belongs to, in place of libudev's answer (none
// given: libudev's again). Set before any device work.
void SetKernelSerialNodeOwnersForTesting(
    std::function<std::optional<TKernelSerialDevice>(const std::string&)> lookup);

// Test hook: forgets the open errors and what was found of low latency.
void ResetKernelSerialStateForTesting();
