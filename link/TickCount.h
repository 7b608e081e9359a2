// SPDX-License-Identifier: Apache-2.0
// The millisecond tick counter and the pause that the device channel and the
// worker threads time themselves with.
#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds from an arbitrary start, on a 32-bit counter that wraps after
// about 49.7 days. Differences taken modulo 2^32 stay correct across the wrap.
std::uint32_t GetTickCount32();

// Suspends the calling thread for at least `ms` milliseconds.
void SleepMs(std::uint32_t ms);

// A moment on the monotonic clock that a pause is counted from.
using TPauseStart = std::chrono::steady_clock::time_point;
TPauseStart PauseStartNow();

// Suspends the calling thread until `ms` milliseconds after `from`, an
// absolute deadline: the time spent since `from` is part of the pause, and
// a wake-up that comes late is never added to a pause counted from a later
// moment. Returns at once when the deadline has passed.
void SleepMsFrom(TPauseStart from, std::uint32_t ms);

// The device threads (scans, updates) ask for the tightest timer wake-up
// once, at their start: every pause of the channel is 1 ms, thousands an
// update, and the default slack (50 us) would stretch each one.
void PrepareDeviceThreadTiming();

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

// The clock that SleepMsFrom reads and sleeps on; null restores the real one.
class IPauseClock {
 public:
  virtual ~IPauseClock() = default;
  virtual TPauseStart Now() = 0;
  virtual void SleepUntil(TPauseStart deadline) = 0;
};
void SetPauseClockForTesting(IPauseClock* clock);

// Called after every pause with what was asked and how long the thread was
// away, for benchmarks that show the overshoot; null removes it.
using PauseRecorder = void (*)(std::uint32_t askedMs, std::chrono::nanoseconds slept);
void SetPauseRecorderForTesting(PauseRecorder recorder);

// True: every SleepMs returns at once and moves the counter on by its length
// instead, for tests that drive the scan or the channel from one thread with
// no device behind them. False restores real pauses.
void SetInstantPausesForTesting(bool instant);
