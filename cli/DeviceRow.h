// SPDX-License-Identifier: Apache-2.0
// A found device as nxfwflash shows it.
#pragma once

#include <QString>

#include "cli/FlashReport.h"
#include "link/DevEntry.h"

// "ftdi", "nxusb" or "serial".
QString LibraryName(DriverKind kind);

// The device's row: library, serial text, number, mode, versions, processor
// the sector table its update would use, and its USB port where known.
TDeviceRow MakeDeviceRow(const TDevEntry& entry);
