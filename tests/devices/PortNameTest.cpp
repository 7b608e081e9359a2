// SPDX-License-Identifier: Apache-2.0
// The station's name for a port, in the real window with the emulator: the
// panel of the device plugged into a named port says so in its title and
// tooltip, and its overview tile is captioned with it; others are titled as
// before.
#include <QGroupBox>

#include "OverviewSupport.h"
#include "devices/DeviceTile.h"
#include "messages/Language.h"

namespace {

class PanelPortName : public TOverviewTest {};

TEST_F(PanelPortName, TitlesThePanelOfANamedPort) {
  ASSERT_TRUE(Plug({"--serial", "1801", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "1802", "--mode", "bootloader"}));
  const QString port = QStringLiteral("loc:0x") +
                       QString::number(std::stoi(Bus.deviceInfo("1801")["slot"]), 16).toUpper();
  StartCarried({QStringLiteral("[PORTS]"), port + QStringLiteral("=left fixture")});
  ASSERT_TRUE(WaitUntil([this] { return Panel(1801) != nullptr && Panel(1802) != nullptr; }));
  const QString device = QString::fromUtf8(MessageText(LanguageEnglish, 44));
  EXPECT_EQ(Panel(1801)->title(), device + QStringLiteral("1801 (left fixture)"));
  EXPECT_TRUE(Panel(1801)->toolTip().contains(QStringLiteral("USB ") + port +
                                              QStringLiteral(" (left fixture)")))
      << Panel(1801)->toolTip().toStdString();
  EXPECT_EQ(Panel(1802)->title(), device + QStringLiteral("1802"));
  ASSERT_NE(Tile(1801), nullptr);
  ASSERT_NE(Tile(1802), nullptr);
  EXPECT_EQ(Tile(1801)->Caption(), QStringLiteral("left fixture"));
  EXPECT_EQ(Tile(1802)->Caption(), QStringLiteral("1802"));
}

}  // namespace
