// A found device as nxfwflash shows it.
#pragma once

#include <QString>

#include "cli/FlashReport.h"
#include "link/DevEntry.h"

// "ftdi" or "nxusb".
QString LibraryName(DriverKind kind);

// The device's row: library, serial text, number, mode, versions, processor
// and the sector table its update would use.
TDeviceRow MakeDeviceRow(const TDevEntry& entry);
