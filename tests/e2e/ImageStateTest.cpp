// SPDX-License-Identifier: Apache-2.0
// The window with devices to update and no firmware image to write yet: the
// update buttons stay disabled and say why, an automatic update waits, and
// reading an image (Enter in the file box) enables them.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "DeviceWindowFixture.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

using NoImage = TDeviceWindowTest;

TEST_F(NoImage, KeepsTheUpdateButtonsDisabledUntilAnImageIsRead) {
  ASSERT_TRUE(Plug({"--serial", "5401", "--mode", "bootloader"}));
  // Automatic updating on, and no file to read.
  StartWindow({QStringLiteral("MainForm=0,0,900,600,1,165,0,0")},
              {QStringLiteral("externfirmware")});
  ASSERT_TRUE(WaitUntil([&] { return Panel(5401) != nullptr; }));
  ProcessEvents();
  TMainForm& window = *Window->Window;
  QPushButton* button = Panel(5401)->UpdateButton;
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->toolTip().toStdString(), Message(104));
  EXPECT_EQ(Registry().UpdatesRunning(), 0) << "an update started without an image";
  EXPECT_EQ(LogIndex(5401, Message(15)), -1);

  const QString path = Folder.WriteFile(QStringLiteral("fw.eraw"),
                                        BuildFirmwareImage("NXSV-10.80", "01.02.2023 10:11:12",
                                                           std::vector<std::uint8_t>(4096, 0x5A)));
  QLineEdit* line = window.edFWFile->lineEdit();
  QTest::keyClicks(line, path);
  EXPECT_FALSE(button->isEnabled()) << "named, not yet read";
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_TRUE(window.ImageReady());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(button->toolTip().isEmpty());

  // Another file named: disabled again, also on a panel built meanwhile.
  QTest::keyClick(line, Qt::Key_X);
  EXPECT_FALSE(button->isEnabled());
  ASSERT_TRUE(Plug({"--serial", "5402", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitUntil([&] { return Panel(5402) != nullptr; }));
  ProcessEvents();
  EXPECT_FALSE(Panel(5402)->UpdateButton->isEnabled());
  EXPECT_EQ(Panel(5402)->UpdateButton->toolTip().toStdString(), Message(104));
  EXPECT_EQ(Registry().UpdatesRunning(), 0);
}

}  // namespace
