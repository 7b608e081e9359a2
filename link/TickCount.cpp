// SPDX-License-Identifier: Apache-2.0
#include "link/TickCount.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// Provides the millisecond counter and the pauses, both on the monotonic clock. SleepMsFrom turns
// a pause into an absolute deadline and runs its steps in order: the observer, then either an
// instant step of the counter or a real sleep, then the recorder. The atomics are hooks that tests
// set and the pausing threads look up on each call. The pointers are stored with release and
// loaded with acquire, so what a test wrote before setting one is visible to the thread that uses
// it.
std::atomic<std::uint32_t> TickOffset{0};
std::atomic<SleepObserver> CurrentSleepObserver{nullptr};
std::atomic<bool> InstantPauses{false};
std::atomic<IPauseClock*> TestClock{nullptr};
std::atomic<PauseRecorder> CurrentPauseRecorder{nullptr};

// Every pause of the channel is 1 ms, and an update makes thousands of them:
// the kernel's default timer slack (50 us) would stretch each one. Ask for
// the tightest wake-up, once per thread.
void TightenTimerSlack() {
#ifdef __linux__
  thread_local bool tightened = false;
  // Timer slack is a setting of the calling thread, so the flag is kept per thread too; a shared
  // one would leave every later thread with its default slack.
  if (!tightened) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    tightened = true;
  }
#endif
}

// steady_clock is CLOCK_MONOTONIC on Linux, so its time points are deadlines
// that clock_nanosleep takes as they are.
void SleepUntilDeadline(TPauseStart deadline) {
  if (IPauseClock* clock = TestClock.load(std::memory_order_acquire)) {
    clock->SleepUntil(deadline);
    return;
  }
#ifdef __linux__
  const auto sinceEpoch = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  // tv_nsec must stay below 1000000000, so the whole seconds are split off: 2.5 s becomes 2 and
  // 500000000.
  timespec when{};
  when.tv_sec = static_cast<time_t>(seconds.count());
  when.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
  // A signal ends the sleep early with EINTR. As the deadline is absolute, the same value is
  // passed again and the interruption does not lengthen the pause.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
#else
  std::this_thread::sleep_until(deadline);
#endif
}

}  // namespace

// The offset is added in unsigned arithmetic and wraps as well: 5 ms on the clock with an offset
// of 4294967295 gives 4.
std::uint32_t GetTickCount32() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
  // Truncation to 32 bits is the wrap of the counter.
  return static_cast<std::uint32_t>(ms) + TickOffset.load(std::memory_order_relaxed);
}

TPauseStart PauseStartNow() {
  if (IPauseClock* clock = TestClock.load(std::memory_order_acquire)) {
    return clock->Now();
  }
  return std::chrono::steady_clock::now();
}

void SleepMsFrom(TPauseStart from, std::uint32_t ms) {
  if (const SleepObserver observer = CurrentSleepObserver.load(std::memory_order_acquire)) {
    observer(ms);
  }
  // The observer has run by now, so tests with instant pauses still see each length. The counter
  // moves by the full length whatever `from` is, and the recorder is not called.
  if (InstantPauses.load(std::memory_order_relaxed)) {
    TickOffset.fetch_add(ms, std::memory_order_relaxed);
    return;
  }
  TightenTimerSlack();
  // Taken after the observer and the slack request, so that the recorder is told the time of the
  // sleep alone. This can be less than was asked: 10 ms counted from a moment 3 ms ago sleeps for
  // about 7.
  const TPauseStart asleep = PauseStartNow();
  SleepUntilDeadline(from + std::chrono::milliseconds(ms));
  if (const PauseRecorder recorder = CurrentPauseRecorder.load(std::memory_order_acquire)) {
    recorder(ms, PauseStartNow() - asleep);
  }
}

void SleepMs(std::uint32_t ms) {
  SleepMsFrom(PauseStartNow(), ms);
}

void PrepareDeviceThreadTiming() {
  TightenTimerSlack();
}

void SetTickOffsetForTesting(std::uint32_t offset) {
  TickOffset.store(offset, std::memory_order_relaxed);
}

void SetSleepObserverForTesting(SleepObserver observer) {
  CurrentSleepObserver.store(observer, std::memory_order_release);
}

void SetInstantPausesForTesting(bool instant) {
  InstantPauses.store(instant, std::memory_order_relaxed);
}

// The clock is only borrowed: it must outlive every pause that may still be using it.
void SetPauseClockForTesting(IPauseClock* clock) {
  TestClock.store(clock, std::memory_order_release);
}

void SetPauseRecorderForTesting(PauseRecorder recorder) {
  CurrentPauseRecorder.store(recorder, std::memory_order_release);
}
