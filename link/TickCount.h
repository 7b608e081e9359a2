// The millisecond tick counter and the pause that the device channel and the
// worker threads time themselves with.
#pragma once

#include <cstdint>

// Milliseconds from an arbitrary start, on a 32-bit counter that wraps after
// about 49.7 days. Differences taken modulo 2^32 stay correct across the wrap.
std::uint32_t GetTickCount32();

// Suspends the calling thread for at least `ms` milliseconds.
void SleepMs(std::uint32_t ms);

// True while no more than `timeoutMs` milliseconds have passed from `start`
// to `now` on the wrapping counter.
constexpr bool WithinTimeout(std::uint32_t start, std::uint32_t now, std::uint32_t timeoutMs) {
  return static_cast<std::uint32_t>(now - start) <= timeoutMs;
}

// Test hooks. Not for production use: they exist so that tests can place the
// counter just before its wrap and watch every pause in order.

// Added to every value GetTickCount32() returns.
void SetTickOffsetForTesting(std::uint32_t offset);

// Called with the length of every SleepMs pause, on the pausing thread, just
// before it sleeps; null removes it.
using SleepObserver = void (*)(std::uint32_t ms);
void SetSleepObserverForTesting(SleepObserver observer);

// True: every SleepMs returns at once and moves the counter on by its length
// instead, for tests that drive the scan or the channel from one thread with
// no device behind them. False restores real pauses.
void SetInstantPausesForTesting(bool instant);
