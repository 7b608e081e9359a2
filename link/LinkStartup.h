// SPDX-License-Identifier: Apache-2.0
// Bringing the device links up, the same for the window and nxfwflash: the
// [LINK] settings, the two driver libraries and the kernel's serial driver,
// and what the user is told about them.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/PortNames.h"
#include "messages/Language.h"

// [LINK] (and [PORTS]) of the settings file.
struct TLinkSettings {
  std::uint32_t BaudRate = 9600;  // BaudRate=: the serial link's line speed
  bool KernelSerial = true;       // KernelSerial=0 turns the serial link off
  // A BaudRate text that names no line speed the driver takes, as written.
  std::string RefusedBaudRate;
  // [PORTS]: the names of the station's USB ports.
  TPortNames PortNames;
};

TLinkSettings ReadLinkSettings(const QString& settingsFile);

using TLinkLine = std::pair<LogTone, std::string>;

struct TLinkStartup {
  // False: no link at all can reach a device (message 2 and the end).
  bool AnyLink = false;
  // In CurrentLanguage, without a device number, in the order to log.
  std::vector<TLinkLine> Lines;
};

// Applies the settings (the port names for every device from now on),
// loads each library that is not loaded yet, and says
// what the user should know: a refused setting, a library that is missing
// (the FTDI library only while no serial link serves FTDI devices), and
// which link serves FTDI devices. Main thread, before any device work.
TLinkStartup StartDeviceLinks(const TLinkSettings& settings);
