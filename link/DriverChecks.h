// SPDX-License-Identifier: Apache-2.0
// Why devices cannot be reached although they are plugged in, told in words
// the user can act on: no driver library at all, an FTDI device taken by the
// kernel's own serial driver while the program's serial link is off, a
// device node the user may not open, a serial node another program holds, a
// serial driver that refuses low latency, a device no serial driver is bound
// to. Each
// finding is told once for the life of the advice object (one per window or
// headless run); a healthy system gets no line at all.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/DevEntry.h"
#include "link/UsbSysfs.h"

// FTDI's USB vendor id, and the description our devices carry.
inline constexpr std::uint16_t FtdiVendorId = 0x0403;
inline constexpr char OurFtdiDescription[] = "Navrix";
// The kernel's driver that claims FTDI chips as serial ports.
inline constexpr char KernelFtdiSerialDriver[] = "ftdi_sio";
// The name of the program's udev rules file.
inline constexpr char UdevRulesFileName[] = "60-nxfwloader.rules";

// A serial node that the scan could not open, and the device listed at it.
struct TUnopenedNode {
  std::string Node;
  std::string SerialText;
};

struct TDriverCheckSetup {
  QString Root = QStringLiteral("/");  // where /sys, /dev and udev's rules folders are found
  // Where the program's rules file may be, in order; the first that exists
  // is named to the user, else the bare file name.
  QStringList RulesFiles;
};

// The folders udev reads rules from, as the system names them; our rules file
// in one of them gives access (installed by the package, or by hand).
inline const QStringList UdevRulesFolders = {
    QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
    QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
    QStringLiteral("/lib/udev/rules.d")};

// The running program's: the real system, and the rules file of an installed
// copy or of the build tree, found from the executable's folder.
TDriverCheckSetup DefaultDriverCheckSetup();

class TDriverAdvice {
 public:
  explicit TDriverAdvice(TDriverCheckSetup setup = DefaultDriverCheckSetup());

  // Lines in CurrentLanguage, each meant for the log in red, without a
  // device number. Empty when there is nothing (new) to tell.

  // Neither driver library loaded: the file names and the folder to put them
  // into (DriverLibraryTargetFolder).
  std::vector<std::string> LibrariesMissing(const QString& libraryFolder);
  // The FTDI library is loaded: our FTDI devices bound to the kernel's serial
  // driver, which the library then cannot reach, and how to release them.
  std::vector<std::string> CheckFtdiBinding();
  // Devices the scan listed but could not open: those whose device node
  // this process may not read and write. With our udev rules installed the
  // session is not the seat's and not in dialout: say so; without them, how
  // to install them (the package, or this copy's file by hand).
  std::vector<std::string> CheckOpenFailures(const std::vector<TDeviceIdentity>& unopened);
  // CheckFtdiBinding, only while the FTDI library is loaded and the serial
  // link is off (else the link serves such devices).
  std::vector<std::string> CheckUnservedFtdiBinding();
  // Serial nodes that could not be opened: no permission (join dialout, or
  // work at the seat where our udev rules are installed), or held by another
  // program (named where the kernel tells which).
  std::vector<std::string> CheckSerialNodes(const std::vector<TUnopenedNode>& nodes);
  // Our FTDI devices on the bus that no link listed (their serial texts are
  // not in `listedSerials`) and that no serial driver is bound to: an
  // interface left without a driver, or claimed through usbfs by another
  // program (brltty, say), named where the kernel tells which.
  std::vector<std::string> CheckUnservedDevices(const std::set<std::string>& listedSerials);
  // The serial driver refused low latency (told once, not an error).
  std::vector<std::string> CheckLowLatency();
  // After a scan: all of the above; the binding only while the FTDI library
  // is loaded and the serial link is off (else the link serves such devices).
  // `listedSerials`: the serial texts of the FTDI devices some link lists
  // (nothing given: no check for unserved devices).
  std::vector<std::string> AfterScan(
      const std::vector<TDeviceIdentity>& unopened,
      const std::vector<TUnopenedNode>& unopenedNodes = {},
      const std::optional<std::set<std::string>>& listedSerials = std::nullopt);

 private:
  QString RulesFile() const;
  // Our rules file in udev's own folders, as the system names it, if any.
  QString InstalledRulesFile() const;
  // True the first time `key` is told.
  bool FirstTime(const QString& key);

  TDriverCheckSetup Setup;
  TUsbSysfs Sysfs;
  std::set<QString> Told;
};
