// SPDX-License-Identifier: Apache-2.0
#include "core/UdevEventFilter.h"

#include <QStringList>

// Judges one event by its facts and reads vendor ids from text. Unknown facts count in favour: a
// USB device without a class passes, as does a tty without a vendor whose path contains "/usb".
bool ConcernsOurDevices(const TUdevEventFacts& facts) {
  if (facts.Subsystem == QLatin1String("usb")) {
    return facts.DevType == QLatin1String("usb_device") && facts.DeviceClass != UsbHubClass;
  }
  if (facts.Subsystem == QLatin1String("tty")) {
    if (facts.VendorId) {
      return *facts.VendorId == FtdiVendorId;
    }
    return facts.DevPath.contains(QLatin1String("/usb"));
  }
  return false;
}

std::optional<std::uint16_t> VendorIdFromText(const QString& text) {
  const QString first = text.section(QLatin1Char('/'), 0, 0).trimmed();
  bool ok = false;
  // Hexadecimal, with or without leading zeros: "403" gives 0x0403.
  const uint value = first.toUInt(&ok, 16);
  if (!ok || first.isEmpty() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}
