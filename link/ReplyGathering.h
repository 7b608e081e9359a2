// SPDX-License-Identifier: Apache-2.0
// How long a read keeps gathering a reply that comes in pieces. A USB serial
// converter hands the host what its buffer holds each time its latency timer
// runs out, so a reply still arriving at one run-out comes in pieces one
// timer apart; a read takes the line as quiet, and the reply as whole, only
// once nothing has come for longer than the timer in force plus a margin for
// the host's own scheduling.
#pragma once

#include <cstdint>

// The converter's own timer, which it keeps unless a driver changes it; and
// the one the kernel driver sets when asked for low latency.
inline constexpr std::uint32_t ChipDefaultLatencyMs = 16;
inline constexpr std::uint32_t LowLatencyMs = 1;

inline constexpr std::uint32_t ReplyQuietMarginMs = 10;

constexpr std::uint32_t ReplyQuietMs(std::uint32_t latencyMs) {
  return latencyMs + ReplyQuietMarginMs;
}

// Taking in what is still queued before a retry ends after this long at the
// most, also when a device never falls silent.
inline constexpr std::uint32_t DiscardBoundMs = 250;
