// SPDX-License-Identifier: Apache-2.0
#pragma once
// The state folder: one sub-folder per device that was ever plugged and not
// replaced, numbered by its bus slot, holding its profile and its flash.
//
//   DIR/lock                        held while a server uses the folder
//   DIR/devices/<slot>/device.conf  the profile, key=value lines
//   DIR/devices/<slot>/flash.bin    the whole flash, byte for byte

#include <memory>
#include <string>
#include <vector>

#include "sim/device/DeviceProfile.h"

namespace nxdevsim::server {

class StateStore {
 public:
  // Creates the folder when needed and takes its lock; null with a message
  // when it cannot, for instance because another server uses it.
  static std::unique_ptr<StateStore> open(const std::string& dir, std::string& error);
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  struct Stored {
    int slot;
    device::DeviceProfile profile;
  };
  // Every readable device; a damaged one is skipped with a line in problems.
  std::vector<Stored> load(std::vector<std::string>& problems) const;

  int newSlot() const;
  std::string flashPath(int slot) const;
  bool save(int slot, const device::DeviceProfile& profile, std::string& error) const;
  void remove(int slot) const;

 private:
  StateStore(std::string dir, int lockFd) : dir_(std::move(dir)), lockFd_(lockFd) {}
  std::string slotDir(int slot) const;

  std::string dir_;
  int lockFd_;
};

}  // namespace nxdevsim::server
