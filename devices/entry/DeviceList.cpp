/*
 * Finds and removes devices by serial number. Both go through the same search from the front, so
 * when a number occurs twice they mean the same entry, the first; an unknown number gives null or
 * changes nothing.
 */
#include "devices/entry/DeviceList.h"

#include <algorithm>

namespace {

auto FirstWithNumber(const TDeviceList& list, std::int32_t serialNumber) {
  return std::find_if(list.begin(), list.end(), [serialNumber](const auto& entry) {
    return entry->SerialNumber == serialNumber;
  });
}

}  // namespace

TDevEntry* FindDevice(const TDeviceList& list, std::int32_t serialNumber) {
  const auto found = FirstWithNumber(list, serialNumber);
  return found == list.end() ? nullptr : found->get();
}

void RemoveDevice(TDeviceList& list, std::int32_t serialNumber) {
  const auto found = FirstWithNumber(list, serialNumber);
  if (found != list.end()) {
    list.erase(found);
  }
}
