// SPDX-License-Identifier: Apache-2.0
// Where a device stands among the others, in the tiles and in the panels
// alike: by the station's name for its port, then by its port, then by when
// the device was first seen. A device that comes back to the same port takes
// its old place, so nothing moves on a replug.
#pragma once

#include <QString>
#include <cstdint>

struct TDevicePlace {
  QString PortName;  // empty: the station names no port for it
  QString Port;      // empty: the link tells no port
  std::uint64_t FirstSeen = 0;
};

// Port texts compared as people read them: runs of digits by their value
// ("slot 2" before "slot 10", "1-1.2" before "1-1.10"), "0x" and hex digits
// by theirs; case does not matter. Negative, 0 or positive.
int ComparePortTexts(const QString& a, const QString& b);

// Whether `a` comes before `b`. Named ports come before unnamed ones, and
// known ports before unknown ones.
bool PlacedBefore(const TDevicePlace& a, const TDevicePlace& b);
