// SPDX-License-Identifier: Apache-2.0
#include "devices/DeviceDisplayName.h"

#include "link/DevEntry.h"
#include "link/PortNames.h"
#include "messages/LogDevice.h"

// Puts the port name in brackets after the serial; when DevicePortName gives an empty name, the
// serial stands alone, without empty brackets.
QString DeviceDisplayName(const TDevEntry& entry) {
  const QString serial =
      QString::fromStdString(DeviceSerialName(entry.SerialNumber, entry.SerialText));
  const QString portName = DevicePortName(entry);
  return portName.isEmpty() ? serial : serial + QStringLiteral(" (") + portName + QLatin1Char(')');
}
