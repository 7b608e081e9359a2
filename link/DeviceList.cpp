// SPDX-License-Identifier: Apache-2.0
#include "link/DeviceList.h"

#include <algorithm>

namespace {

// Looks up and removes entries by linear search from the front, so the first of several matches
// wins. Lookup by identity and removal share one search; lookup by number compares SerialNumber
// alone, and the list keeps ownership of what is returned.
auto FirstOf(const TDeviceList& list, const TDeviceIdentity& identity) {
  return std::find_if(list.begin(), list.end(),
                      [&identity](const auto& entry) { return entry->Identity() == identity; });
}

}  // namespace

TDevEntry* FindDevice(const TDeviceList& list, const TDeviceIdentity& identity) {
  const auto found = FirstOf(list, identity);
  return found == list.end() ? nullptr : found->get();
}

TDevEntry* FindDevice(const TDeviceList& list, std::int32_t serialNumber) {
  const auto found = std::find_if(list.begin(), list.end(), [serialNumber](const auto& entry) {
    return entry->SerialNumber == serialNumber;
  });
  return found == list.end() ? nullptr : found->get();
}

void RemoveDevice(TDeviceList& list, const TDeviceIdentity& identity) {
  const auto found = FirstOf(list, identity);
  if (found != list.end()) {
    // Erasing destroys the entry along with its unique_ptr, so a pointer FindDevice returned for
    // it dangles afterwards.
    list.erase(found);
  }
}
