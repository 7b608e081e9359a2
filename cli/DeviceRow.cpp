// SPDX-License-Identifier: Apache-2.0
#include "cli/DeviceRow.h"

#include "link/PortNames.h"
#include "protocol/SectorMap.h"

QString LibraryName(DriverKind kind) {
  return QString::fromLatin1(DriverKindName(kind));
}

// Builds the row from the entry's stored fields alone; no device is asked here.
TDeviceRow MakeDeviceRow(const TDevEntry& entry) {
  TDeviceRow row;
  row.Library = LibraryName(entry.Kind);
  row.Serial = QString::fromStdString(entry.SerialText);
  row.Number = entry.SerialNumber;
  row.Port = QString::fromStdString(entry.Port);
  row.PortName = DevicePortName(entry);
  row.Mode = entry.BootloaderMode ? QStringLiteral("bootloader") : QStringLiteral("firmware");
  row.Firmware = QString::fromStdString(entry.FirmwareVersion.FormatVersion());
  // Only bootloader mode fills these three fields; for a device in firmware mode they keep the
  // defaults of TDeviceRow.
  if (entry.BootloaderMode) {
    row.Bootloader = QString::fromStdString(entry.BootloaderVersion.FormatVersion());
    row.ProcessorId = entry.ProcessorId;
    // The table depends on the loader version's suffix as well as on the processor, so both must
    // be set in the entry.
    row.SectorTable = QString::fromStdString(
        SectorTableText(SelectSectorTable(entry.ProcessorId, entry.BootloaderVersion.Suffix)));
  }
  return row;
}
