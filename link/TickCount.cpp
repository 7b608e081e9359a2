#include "link/TickCount.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

std::atomic<std::uint32_t> TickOffset{0};
std::atomic<SleepObserver> CurrentSleepObserver{nullptr};
std::atomic<bool> InstantPauses{false};

// Every pause of the channel is 1 ms, and an update makes thousands of them:
// the kernel's default timer slack (50 us) would stretch each one. Ask for
// the tightest wake-up, once per thread.
void TightenTimerSlack() {
#ifdef __linux__
  thread_local bool tightened = false;
  if (!tightened) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    tightened = true;
  }
#endif
}

}  // namespace

std::uint32_t GetTickCount32() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
  // Truncation to 32 bits is the wrap of the counter.
  return static_cast<std::uint32_t>(ms) + TickOffset.load(std::memory_order_relaxed);
}

void SleepMs(std::uint32_t ms) {
  if (const SleepObserver observer = CurrentSleepObserver.load(std::memory_order_acquire)) {
    observer(ms);
  }
  if (InstantPauses.load(std::memory_order_relaxed)) {
    TickOffset.fetch_add(ms, std::memory_order_relaxed);
    return;
  }
  TightenTimerSlack();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
