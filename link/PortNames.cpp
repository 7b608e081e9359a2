// SPDX-License-Identifier: Apache-2.0
#include "link/PortNames.h"

#include <cstdio>

#include "core/IniFile.h"
#include "link/DevEntry.h"

namespace {

// Maps USB port texts to the station's own names for them. FromSettings fills a table through Add,
// UseStationPortNames puts it into the one table the whole process shares, and the lookups read it
// there. No lock guards that table, so it must be set before other threads look names up.
const QString PortsSection = QStringLiteral("PORTS");

// Until UseStationPortNames has run this is an empty table, and each lookup gives empty text.
TPortNames& StationNames() {
  static TPortNames names;
  return names;
}

}  // namespace

TPortNames TPortNames::FromSettings(const TIniFile& settings) {
  TPortNames names;
  // One reading of the file for all of them, however many there are.
  for (const auto& [port, name] : settings.ReadSection(PortsSection)) {
    names.Add(port, name);
  }
  return names;
}

void TPortNames::Add(const QString& port, const QString& name) {
  const QString key = port.trimmed().toLower();
  const QString value = name.trimmed();
  // As the settings file reads: the first of duplicate keys wins.
  if (!key.isEmpty() && !value.isEmpty() && !Names.contains(key)) {
    Names.insert(key, value);
  }
}

// Folds the port just as Add does, or the keys would not meet: "loc:0x1A" is both stored and
// sought as "loc:0x1a".
QString TPortNames::NameOf(const QString& port) const {
  return port.isEmpty() ? QString() : Names.value(port.trimmed().toLower());
}

void UseStationPortNames(TPortNames names) {
  StationNames() = std::move(names);
}

QString StationPortName(const QString& port) {
  return StationNames().NameOf(port);
}

QString DevicePortName(const TDevEntry& entry) {
  return StationPortName(QString::fromStdString(entry.Port));
}

std::string FtdiLocationPort(std::uint32_t locationId) {
  if (locationId == 0) {
    return {};
  }
  // The longest text, "loc:0xFFFFFFFF", takes 14 characters and the terminator, which fits.
  char text[16];
  std::snprintf(text, sizeof text, "loc:0x%X", static_cast<unsigned>(locationId));
  return text;
}
