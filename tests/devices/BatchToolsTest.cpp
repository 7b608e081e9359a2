// SPDX-License-Identifier: Apache-2.0
// What a bench does with many devices at once, in the real window with the
// emulator: "Update all waiting" and "Retry failed" (buttons and menus),
// devices that already hold the image left when asked (remembered), the
// title counting waiting and replug devices, and one alert when the last
// update of a batch ends.
#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "OverviewSupport.h"
#include "app/WindowTexts.h"
#include "core/IniFile.h"
#include "devices/DeviceOverview.h"
#include "devices/DeviceTexts.h"
#include "devices/DeviceTile.h"

namespace {

QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

class BatchTools : public TOverviewTest {
 protected:
  void StartWith(const QStringList& settings) {
    StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(2, -1, 0, 0x52)),
                  settings);
  }
  QAction* MenuAction(QMenu& menu, const char* name) {
    return menu.findChild<QAction*>(QString::fromLatin1(name));
  }
};

TEST_F(BatchTools, UpdateAllWaitingThenRetryFailedWithOneAlertPerBatch) {
  for (const char* serial : {"2601", "2602", "2603"}) {
    ASSERT_TRUE(Plug({"--serial", serial, "--mode", "bootloader"}));
  }
  StartWith({QStringLiteral("MainForm=0,0,664,456,0,165,0,0")});
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 3; }));
  ProcessEvents();
  TMainForm& window = *Window->Window;
  // Waiting devices are counted, not read as "updating: 0" alone.
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 0, 0, 3));
  QToolButton* all = Overview().UpdateWaitingButton();
  QToolButton* retry = Overview().RetryFailedButton();
  EXPECT_TRUE(all->isVisible());
  EXPECT_TRUE(all->isEnabled());
  EXPECT_EQ(all->text(), English(MsgUpdateAllWaiting));
  EXPECT_FALSE(retry->isVisible()) << "nothing has failed";

  ASSERT_TRUE(Bus.setFaults("2602", {"locked"}));
  QSignalSpy batches(&window, &TMainForm::batchEnded);
  QTest::mouseClick(all, Qt::LeftButton);
  for (std::int32_t number : {2601, 2602, 2603}) {
    EXPECT_EQ(Tile(number)->State(), TTileState::Updating) << number;
  }
  ASSERT_TRUE(WaitForUpdates(3));
  ProcessEvents();
  ASSERT_EQ(batches.count(), 1) << "one alert for the batch, not one per device";
  EXPECT_EQ(batches.at(0).at(0).toInt(), 2);
  EXPECT_EQ(batches.at(0).at(1).toInt(), 1);
  EXPECT_FALSE(all->isVisible());
  EXPECT_TRUE(retry->isVisible());

  // The tile's menu offers the same; only the failed device goes again.
  const std::unique_ptr<QMenu> menu = Overview().ContextMenu(Tile(2601));
  ASSERT_NE(MenuAction(*menu, "RetryFailedAction"), nullptr);
  EXPECT_TRUE(MenuAction(*menu, "RetryFailedAction")->isEnabled());
  EXPECT_FALSE(MenuAction(*menu, "UpdateAllWaitingAction")->isEnabled());
  ASSERT_TRUE(Bus.setFaults("2602", {}));
  MenuAction(*menu, "RetryFailedAction")->trigger();
  EXPECT_EQ(Tile(2602)->State(), TTileState::Updating);
  EXPECT_EQ(Tile(2601)->State(), TTileState::Succeeded);
  EXPECT_EQ(Tile(2603)->State(), TTileState::Succeeded);
  ASSERT_TRUE(WaitForUpdates());
  ProcessEvents();
  ASSERT_EQ(batches.count(), 2);
  EXPECT_EQ(batches.at(1).at(0).toInt(), 1);
  EXPECT_EQ(batches.at(1).at(1).toInt(), 0);
  EXPECT_EQ(Results(2602), (std::vector<std::int32_t>{Results(2602).front(), 0}));
  EXPECT_FALSE(retry->isVisible());
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 3, 0));
}

TEST_F(BatchTools, DevicesThatHoldTheImageAreLeftWhenAskedAndTheChoiceIsRemembered) {
  ASSERT_TRUE(Plug({"--serial", "2611", "--mode", "bootloader", "--firmware", "NXSV-10.80"}));
  ASSERT_TRUE(Plug({"--serial", "2612", "--mode", "bootloader", "--firmware", "NXSV-10.65"}));
  // Automatic updating with the box checked, as remembered.
  StartWith({QStringLiteral("MainForm=0,0,664,456,1,165,0,0"), QStringLiteral("SkipCurrent=1")});
  TMainForm& window = *Window->Window;
  EXPECT_TRUE(window.cbSkipCurrent->isChecked());
  EXPECT_EQ(window.cbSkipCurrent->text(), English(MsgSkipCurrent));
  ASSERT_TRUE(WaitUntil([&] { return !Results(2612).empty(); }));
  ASSERT_TRUE(WaitUntil([&] { return Entry(2611) != nullptr; }));
  ProcessEvents();
  EXPECT_EQ(Results(2612), std::vector<std::int32_t>{0});
  EXPECT_TRUE(Results(2611).empty());
  EXPECT_EQ(Tile(2611)->State(), TTileState::Waiting);
  EXPECT_NE(LogIndex(2611, FormatMessage(MsgLeftAsCurrent, "NXSV-10.80")), -1)
      << Log().join('\n').toStdString();

  // "Update all waiting" leaves it too; its own button still writes it.
  QTest::mouseClick(Overview().UpdateWaitingButton(), Qt::LeftButton);
  EXPECT_EQ(Tile(2611)->State(), TTileState::Waiting);
  ClickUpdate(2611);
  ASSERT_TRUE(WaitUntil([&] { return !Results(2611).empty(); }));
  EXPECT_EQ(Results(2611), std::vector<std::int32_t>{0});

  // Unchecked, and so it is kept.
  window.cbSkipCurrent->setChecked(false);
  Window.reset();
  const TIniFile settings(Folder.SettingsFile());
  EXPECT_EQ(settings.ReadString(QStringLiteral("COMMON"), QStringLiteral("SkipCurrent"), {}),
            QStringLiteral("0"));
}

}  // namespace
