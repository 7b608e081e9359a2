// SPDX-License-Identifier: Apache-2.0
// The names a station gives its USB ports, read from the settings file as
// every other setting is, and the port an FTDI library device is shown at.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/IniFile.h"
#include "link/DevEntry.h"
#include "link/LinkStartup.h"
#include "link/PortNames.h"

namespace {

TEST(PortNames, AreReadFromTheSettingsLikeEveryOtherSetting) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("NXFWLoader.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "[LINK]\r\n1-1.4=not a port name\r\n"
      "[PORTS]\r\n"
      " 1-1.4 = slot 3 \r\n"
      "1-1.4=slot 9\r\n"  // the first of duplicate keys wins
      "LOC:0x1A=\"left fixture\"\r\n"
      "1-1.5=\r\n");  // a blank name names nothing
  file.close();
  const TPortNames names = TPortNames::FromSettings(TIniFile(path));
  EXPECT_EQ(names.NameOf(QStringLiteral("1-1.4")), QStringLiteral("slot 3"));
  EXPECT_EQ(names.NameOf(QStringLiteral("loc:0x1a")), QStringLiteral("left fixture"))
      << "names are case-insensitive, as in the settings file";
  EXPECT_TRUE(names.NameOf(QStringLiteral("1-1.5")).isEmpty());
  EXPECT_TRUE(names.NameOf(QStringLiteral("1-1.6")).isEmpty());
  EXPECT_TRUE(names.NameOf(QString()).isEmpty()) << "no port, no name";

  // Starting the links makes them the station's, for every device.
  StartDeviceLinks(ReadLinkSettings(path));
  TDevEntry entry("7001", 0, dkKernelSerial);
  entry.Port = "1-1.4";
  EXPECT_EQ(DevicePortName(entry), QStringLiteral("slot 3"));
  entry.Port.clear();
  EXPECT_TRUE(DevicePortName(entry).isEmpty());
  UseStationPortNames({});
}

TEST(PortNames, AnFtdiLibraryDeviceIsAtItsLocation) {
  EXPECT_EQ(FtdiLocationPort(0x3), "loc:0x3");
  EXPECT_EQ(FtdiLocationPort(0x1A2B), "loc:0x1A2B");
  EXPECT_EQ(FtdiLocationPort(0xFFFFFFFF), "loc:0xFFFFFFFF");
  EXPECT_EQ(FtdiLocationPort(0), "") << "0 tells no place";
}

}  // namespace
