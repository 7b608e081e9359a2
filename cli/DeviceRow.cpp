#include "cli/DeviceRow.h"

#include <array>
#include <utility>

#include "protocol/SectorMap.h"

namespace {

// The letter of the table a selection picked, as the tables are known.
QString SectorTableName(const TSectorSelection& selection) {
  const std::array<std::pair<const TFlashSector*, char>, 8> tables{{
      {SectorTableA.data(), 'A'},
      {SectorTableB.data(), 'B'},
      {SectorTableC.data(), 'C'},
      {SectorTableD.data(), 'D'},
      {SectorTableE.data(), 'E'},
      {SectorTableF.data(), 'F'},
      {SectorTableG.data(), 'G'},
      {SectorTableH.data(), 'H'},
  }};
  for (const auto& [table, letter] : tables) {
    if (selection.Table.data() == table) {
      return QStringLiteral("%1 (sectors %2-%3)")
          .arg(QLatin1Char(letter))
          .arg(selection.FirstSector)
          .arg(selection.LastSector);
    }
  }
  return {};
}

}  // namespace

QString LibraryName(DriverKind kind) {
  return kind == dkFtdi ? QStringLiteral("ftdi") : QStringLiteral("nxusb");
}

TDeviceRow MakeDeviceRow(const TDevEntry& entry) {
  TDeviceRow row;
  row.Library = LibraryName(entry.Kind);
  row.Serial = QString::fromStdString(entry.SerialText);
  row.Number = entry.SerialNumber;
  row.Mode = entry.BootloaderMode ? QStringLiteral("bootloader") : QStringLiteral("firmware");
  row.Firmware = QString::fromStdString(entry.FirmwareVersion.FormatVersion());
  if (entry.BootloaderMode) {
    row.Bootloader = QString::fromStdString(entry.BootloaderVersion.FormatVersion());
    row.ProcessorId = entry.ProcessorId;
    row.SectorTable =
        SectorTableName(SelectSectorTable(entry.ProcessorId, entry.BootloaderVersion.Suffix));
  }
  return row;
}
