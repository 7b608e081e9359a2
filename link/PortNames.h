// SPDX-License-Identifier: Apache-2.0
// Where each device is plugged in, in words: the [PORTS] section of the
// settings file names a station's USB ports ("1-1.4=slot 3"), so that a
// fixture's slot is shown, and recorded, as the slot it is. The names are
// read once when the device links start (on the main thread, before any
// scan) and only read afterwards, from any thread.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <string>

class TDevEntry;
class TIniFile;

class TPortNames {
 public:
  // The section's names; a key or a value left blank names nothing.
  static TPortNames FromSettings(const TIniFile& settings);
  void Add(const QString& port, const QString& name);

  // The port's name; empty when it has none (or no port is known).
  QString NameOf(const QString& port) const;
  bool Empty() const { return Names.isEmpty(); }

 private:
  // By the port as the link tells it; case does not matter, as in the
  // settings file.
  QHash<QString, QString> Names;
};

// The station's names, for every device from now on.
void UseStationPortNames(TPortNames names);

// The name the station gives a port; empty when it has none.
QString StationPortName(const QString& port);
// The name the station gives the port the device is plugged into; empty
// when its port has none or its link does not tell the port.
QString DevicePortName(const TDevEntry& entry);

// The port text of a device the FTDI library lists: its location id, as
// "loc:0x" and the id in hex (the library tells no USB path); empty for 0,
// which tells no place.
std::string FtdiLocationPort(std::uint32_t locationId);
