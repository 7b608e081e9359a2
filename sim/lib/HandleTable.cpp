// SPDX-License-Identifier: Apache-2.0
#include "sim/lib/HandleTable.h"

namespace nxdevsim::client {
namespace {

// Spaced like heap addresses, and never 0.
constexpr uintptr_t kHandleStep = 0x10;

}  // namespace

// Handles count up from 0x5100 in steps of 0x10, so the second is 0x5110. The value is only a map
// key and points at nothing.
void* HandleTable::add(std::shared_ptr<DeviceChannel> channel) {
  std::lock_guard lock(mutex_);
  const uintptr_t handle = next_;
  next_ += kHandleStep;
  open_[handle] = std::move(channel);
  return reinterpret_cast<void*>(handle);
}

std::shared_ptr<DeviceChannel> HandleTable::find(void* handle) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(reinterpret_cast<uintptr_t>(handle));
  return it == open_.end() ? nullptr : it->second;
}

std::shared_ptr<DeviceChannel> HandleTable::remove(void* handle) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == open_.end()) {
    return nullptr;
  }
  // Moved out before the erase invalidates the iterator. The caller then holds this reference, so
  // dropping it happens outside the lock.
  auto channel = std::move(it->second);
  open_.erase(it);
  return channel;
}

}  // namespace nxdevsim::client
