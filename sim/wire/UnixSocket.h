// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small blocking helpers for the client ends of the bus: the driver libraries
// and the control commands. Every call is bounded; none raises SIGPIPE.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/wire/Frame.h"

namespace nxdevsim::wire {

// A connected stream socket, or -1 (no server there, or a path too long).
int connectUnix(const std::string& path);

bool sendAll(int fd, std::span<const uint8_t> bytes);

enum class ReceiveStatus { Received, TimedOut, Closed };

// Waits up to timeout for bytes and feeds what arrives into the reader.
// A zero time-out only takes what is already there.
ReceiveStatus receiveSome(int fd, FrameReader& reader, std::chrono::microseconds timeout);

// One request on a fresh connection and its one answer, within the time-out.
std::optional<Frame> exchange(const std::string& path, MessageType type,
                              std::span<const uint8_t> payload, std::chrono::milliseconds timeout);

// Waits for the next whole frame on a connection.
std::optional<Frame> receiveFrame(int fd, FrameReader& reader, std::chrono::milliseconds timeout);

}  // namespace nxdevsim::wire
