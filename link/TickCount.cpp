#include "link/TickCount.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<std::uint32_t> TickOffset{0};
std::atomic<SleepObserver> CurrentSleepObserver{nullptr};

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
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetTickOffsetForTesting(std::uint32_t offset) {
  TickOffset.store(offset, std::memory_order_relaxed);
}

void SetSleepObserverForTesting(SleepObserver observer) {
  CurrentSleepObserver.store(observer, std::memory_order_release);
}
