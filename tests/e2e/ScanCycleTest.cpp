// SPDX-License-Identifier: Apache-2.0
// The scan cycle with the real window: notifications that come in a burst,
// devices that stay attached across later scans, and the automatic update
// of a device found in its bootloader.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "DeviceWindowFixture.h"
#include "app/EventLog.h"

namespace {

using ScanCycleTest = TDeviceWindowTest;

TEST_F(ScanCycleTest, BurstOfDeviceChangesGivesOneScan) {
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  QSignalSpy scans(&Registry(), &TDeviceRegistry::scanFinished);
  ASSERT_TRUE(Plug({"--serial", "4101", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitForScans()) << "plugging announces itself";
  ASSERT_EQ(scans.count(), 1);
  ASSERT_NE(Entry(4101), nullptr);
  ASSERT_FALSE((*Window)->DevTimer->isActive()) << "the timer runs once per change";

  // Notifications only restart the timer, and other messages do nothing.
  (*Window)->HandleDeviceChange(0x8000);  // a device arrival, not a node change
  EXPECT_FALSE((*Window)->DevTimer->isActive());
  for (int i = 0; i < 5; ++i) {
    (*Window)->HandleDeviceChange(DBT_DEVNODES_CHANGED);
    EXPECT_TRUE((*Window)->DevTimer->isActive());
    EXPECT_FALSE(Registry().ScanRunning()) << "a notification never scans by itself";
  }
  ASSERT_TRUE(WaitForScans());
  // Nothing is left that could start another scan without a new notification.
  EXPECT_FALSE((*Window)->DevTimer->isActive());
  EXPECT_FALSE(Registry().ScanRunning());
  EXPECT_EQ(scans.count(), 2);
  EXPECT_EQ(Registry().Devices.size(), 1u);
}

TEST_F(ScanCycleTest, TickDuringARunningScanStartsNoSecondOne) {
  // The firmware device keeps the scan busy for a second while it waits for
  // an answer to the bootloader command.
  ASSERT_TRUE(Plug({"--serial", "4201", "--mode", "firmware", "--fault", "boot-reply=silent"}));
  StartWindow();
  QSignalSpy scans(&Registry(), &TDeviceRegistry::scanFinished);
  ASSERT_TRUE(WaitUntil([this] { return Registry().ScanRunning(); }));
  (*Window)->DevTimerTimer();
  (*Window)->DevTimerTimer();
  ASSERT_TRUE(WaitForScans());
  EXPECT_EQ(scans.count(), 1);
  EXPECT_FALSE(Registry().ScanRunning());
  EXPECT_FALSE((*Window)->DevTimer->isActive());
  EXPECT_EQ(Log().filter(QString::fromStdString(LogDeviceColumn(4201) + Message(39))).size(), 1)
      << "the device was questioned once";
}

TEST_F(ScanCycleTest, AttachedDeviceKeepsItsEntryAndPanelAndIsNotQuestionedAgain) {
  ASSERT_TRUE(Plug({"--serial", "4301", "--mode", "firmware"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  TDevEntry* entry = Entry(4301);
  ASSERT_NE(entry, nullptr);
  TFWLoaderDevGroup* panel = Panel(4301);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->StatusLabel->text().toStdString(), Message(13));
  // Were the listed device opened again, this would fail the next scan.
  ASSERT_TRUE(Bus.setFaults("4301", {"open-refused"}));
  const int linesBefore = static_cast<int>(Log().size());

  ASSERT_TRUE(Plug({"--kind", "nxusb", "--serial", "4302", "--mode", "bootloader"}));
  // The scan that finds the new device, not whichever scan ends first.
  ASSERT_TRUE(WaitUntil([this] { return Entry(4302) != nullptr; }));
  EXPECT_EQ(Entry(4301), entry);
  EXPECT_EQ(Panel(4301), panel);
  EXPECT_FALSE(entry->Missing);
  EXPECT_TRUE(entry->ReconnectRequired);
  EXPECT_EQ(panel->StatusLabel->text().toStdString(), Message(13)) << "the panel is not refreshed";
  EXPECT_EQ(Registry().Devices[0].get(), entry) << "the kept device stays first";

  const QStringList after = Log().mid(linesBefore);
  const QString keptColumn = QString::fromStdString(LogDeviceColumn(4301));
  for (const QString& line : after) {
    EXPECT_FALSE(line.startsWith(keptColumn)) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("Error"))) << line.toStdString();
  }
  EXPECT_EQ(after.first().toStdString(), LogDeviceColumn(4302) + Message(7));
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 192);
}

// "Update automatically" decides whether a device found in its bootloader
// starts updating at once.
class AutoUpdateTest : public TDeviceWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AutoUpdateTest, BootloaderDeviceStartsUpdatingOnlyWhenTheBoxIsChecked) {
  const bool automatic = GetParam();
  // Locked, so that a started update ends at its first erase.
  ASSERT_TRUE(Plug({"--serial", "4401", "--mode", "bootloader", "--locked"}));
  ASSERT_TRUE(Plug({"--kind", "nxusb", "--serial", "4402", "--mode", "firmware"}));
  StartWindow({automatic ? QStringLiteral("MainForm=0,0,900,600,1,165,0,0")
                         : QStringLiteral("MainForm=0,0,900,600,0,165,0,0")});
  ASSERT_EQ((*Window)->cbAutoWrite->isChecked(), automatic);
  ASSERT_TRUE(WaitForScans());

  const int mode = LogIndex(4401, Message(12));
  ASSERT_GE(mode, 0) << Log().join('\n').toStdString();
  const int started = LogIndex(4401, Message(15));
  if (automatic) {
    EXPECT_EQ(started, mode + 1) << "the update starts right after its mode line";
    EXPECT_EQ(LogIndex(4402, Message(7)), mode + 2) << "then the next device is adopted";
    ASSERT_NE(Panel(4401), nullptr);
    // On a busy machine the update may already have ended by now.
    EXPECT_EQ(Panel(4401)->UpdateButton->isEnabled(), Entry(4401)->WriteThread == nullptr)
        << "disabled while updating";
    ASSERT_TRUE(WaitForUpdates());
    EXPECT_TRUE(Panel(4401)->UpdateButton->isEnabled()) << "enabled again when it has ended";
  } else {
    EXPECT_EQ(started, -1);
    ASSERT_NE(Panel(4401), nullptr);
    EXPECT_TRUE(Panel(4401)->UpdateButton->isEnabled());
    EXPECT_EQ(Panel(4401)->StatusLabel->text().toStdString(), Message(7));
  }
  EXPECT_EQ(LogIndex(4402, Message(15)), -1) << "a device in firmware mode is never updated";
}

INSTANTIATE_TEST_SUITE_P(UpdateAutomatically, AutoUpdateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Checked" : "Unchecked";
                         });

}  // namespace
