// SPDX-License-Identifier: Apache-2.0
#pragma once
// The open devices of one driver library, by the handle values given to the
// application. Handles are never reused, so a stale handle finds nothing
// instead of another device; a channel in use by one call outlives a
// concurrent close until that call returns.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "sim/lib/DeviceChannel.h"

namespace nxdevsim::client {

class HandleTable {
 public:
  void* add(std::shared_ptr<DeviceChannel> channel);
  std::shared_ptr<DeviceChannel> find(void* handle);
  std::shared_ptr<DeviceChannel> remove(void* handle);

 private:
  std::mutex mutex_;
  std::map<uintptr_t, std::shared_ptr<DeviceChannel>> open_;
  uintptr_t next_ = 0x5100;
};

}  // namespace nxdevsim::client
