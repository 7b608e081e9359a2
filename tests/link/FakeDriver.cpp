// SPDX-License-Identifier: Apache-2.0
#include "tests/link/FakeDriver.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include <QLibrary>

#include "link/TickCount.h"

namespace {

// Borrowed, not owned; null while no sleeps are being recorded.
std::atomic<FakeDriverControl*> SleepLog{nullptr};

void NoteSleep(std::uint32_t ms) {
  // Loaded once, so the null test and the use see the same pointer even if RecordSleepsIn changes
  // it meanwhile.
  if (FakeDriverControl* control = SleepLog.load()) {
    FakeRecord(control, "Sleep")->Args[0] = ms;
  }
}

}  // namespace

FakeDriverControl* FakeControlOf(QLibrary* module) {
  if (module == nullptr) {
    return nullptr;
  }
  using ControlFn = FakeDriverControl* (*)();
  // Recognises a fake by its exported FakeControl function; a library without that symbol resolves
  // to null.
  auto control = reinterpret_cast<ControlFn>(module->resolve("FakeControl"));
  return control != nullptr ? control() : nullptr;
}

std::string FakeModulePath(const FakeDriverControl* control) {
  Dl_info info{};
  // dladdr finds the loaded object whose memory contains the address, so the block must lie in the
  // module's own static data, not on the heap. A failed lookup gives an empty path.
  if (dladdr(control, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

void RecordSleepsIn(FakeDriverControl* control) {
  // Stored before the observer is installed, so the first sleep reported already finds its log.
  SleepLog.store(control);
  SetSleepObserverForTesting(control != nullptr ? &NoteSleep : nullptr);
}

std::vector<std::string> CallNames(const FakeDriverControl& control) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < control.CallCount; ++i) {
    names.emplace_back(control.Calls[i].Name);
  }
  return names;
}

std::vector<const FakeCall*> CallsNamed(const FakeDriverControl& control, const std::string& name) {
  std::vector<const FakeCall*> calls;
  for (std::uint32_t i = 0; i < control.CallCount; ++i) {
    if (name == control.Calls[i].Name) {
      // Points into the control block's own array, so the result must not be used after the log is
      // refilled or the module unloaded.
      calls.push_back(&control.Calls[i]);
    }
  }
  return calls;
}

void ClearLog(FakeDriverControl& control) {
  // Only the counters are reset; old entries stay in the array until new calls overwrite them.
  control.CallCount = 0;
  control.CallsDropped = 0;
}

void QueueIncoming(FakeDriverControl& control, const std::vector<std::uint8_t>& bytes) {
  std::memcpy(control.Incoming + control.IncomingCount, bytes.data(), bytes.size());
  control.IncomingCount += static_cast<std::uint32_t>(bytes.size());
  // Marks everything queued as ready, including earlier bytes: 3 and then 2 make 5.
  control.ReadyCount = control.IncomingCount;
}
