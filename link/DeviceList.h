// SPDX-License-Identifier: Apache-2.0
// A list of device entries that owns them: the registry's `Devices` and a
// scan's `NewDevices`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/DevEntry.h"

using TDeviceList = std::vector<std::unique_ptr<TDevEntry>>;

// The first entry of the device `identity` names, or null.
TDevEntry* FindDevice(const TDeviceList& list, const TDeviceIdentity& identity);
// The first entry whose SerialNumber equals serialNumber, or null. The number
// is what is shown; it does not tell devices apart.
TDevEntry* FindDevice(const TDeviceList& list, std::int32_t serialNumber);

// Destroys the first entry of the device `identity` names and takes it out
// of the list; nothing when there is none.
void RemoveDevice(TDeviceList& list, const TDeviceIdentity& identity);
