// A list of device entries that owns them: the registry's `Devices` and a
// scan's `NewDevices`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/entry/DevEntry.h"

using TDeviceList = std::vector<std::unique_ptr<TDevEntry>>;

// The first entry whose SerialNumber equals serialNumber, or null.
TDevEntry* FindDevice(const TDeviceList& list, std::int32_t serialNumber);

// Destroys the first entry whose SerialNumber equals serialNumber and takes
// it out of the list; nothing when there is none.
void RemoveDevice(TDeviceList& list, std::int32_t serialNumber);
