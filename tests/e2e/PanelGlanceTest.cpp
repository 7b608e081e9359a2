// SPDX-License-Identifier: Apache-2.0
// What the window shows of its devices at a glance: each bar's percentage
// and, while it moves, the time left; the firmware just written; the count of
// updating, done and failed devices in the title; and, with many devices,
// the room for their panels, the log kept usable, and a failure that leaves
// the device area where it is.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "devices/DeviceOverview.h"

namespace {

const QString& Caption = EnglishCaption;

using PanelGlance = TUpdateTest;

TEST_F(PanelGlance, TheBarShowsItsPercentageWithTheTimeLeftAndThePanelTheWrittenFirmware) {
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(6, -1, 0, 0x21)));
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1801", {"--firmware", "NXSV-10.65"}));
  TFWLoaderDevGroup* panel = Panel(1801);
  EXPECT_EQ(panel->ProgressBar->text(), QStringLiteral("0%"));
  EXPECT_EQ(panel->FirmwareValue->text(), QStringLiteral("NXSV-10.65"));
  std::vector<std::pair<int, QString>> shown;
  QObject::connect(panel->ProgressBar, &QProgressBar::valueChanged, panel,
                   [&](int value) { shown.emplace_back(value, panel->ProgressBar->text()); });

  ClickUpdate(1801);
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_EQ(Results(1801), std::vector<std::int32_t>{0});

  // Part by part: the percentage, and how long the rest takes at the pace so far.
  const QRegularExpression running(QStringLiteral("^(\\d+)% — \\d+:\\d\\d left$"));
  int withTimeLeft = 0;
  for (const auto& [value, text] : shown) {
    if (value > 0 && value < 100) {
      const auto match = running.match(text);
      ASSERT_TRUE(match.hasMatch()) << text.toStdString();
      EXPECT_EQ(match.captured(1).toInt(), value);
      ++withTimeLeft;
    } else {
      EXPECT_EQ(text, QStringLiteral("%1%").arg(value));
    }
  }
  EXPECT_GT(withTimeLeft, 0);
  EXPECT_EQ(panel->ProgressBar->text(), QStringLiteral("100%"));
  EXPECT_EQ(panel->FirmwareValue->text(), QStringLiteral("NXSV-10.80"));
}

TEST_F(PanelGlance, TheTitleCountsUpdatingDoneAndFailedDevices) {
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(3, -1, 0, 0x31)));
  ASSERT_TRUE(WaitForScans());
  TMainForm& window = *Window->Window;
  EXPECT_EQ(window.windowTitle(), Caption) << "no devices, no count";
  ASSERT_TRUE(PlugAndAdopt("1811", {"--firmware", "NXSV-10.65"}));
  ASSERT_TRUE(PlugAndAdopt("1812", {"--firmware", "NXSV-10.65"}));
  ASSERT_TRUE(Bus.setFaults("1812", {"locked"}));
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 0, 0, 2)) << "two waiting";
  QSignalSpy titles(&window, &QWidget::windowTitleChanged);

  ClickUpdate(1811);
  ClickUpdate(1812);
  EXPECT_EQ(window.windowTitle(), CountedCaption(2, 0, 0));
  ASSERT_TRUE(WaitForUpdates(2));
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 1, 1));
  // Between the two ends: one still updating, the other done or failed.
  QStringList seen;
  for (const auto& arguments : titles) {
    seen << arguments.at(0).toString();
  }
  const qsizetype both = seen.indexOf(CountedCaption(2, 0, 0));
  ASSERT_GE(both, 0) << seen.join('\n').toStdString();
  ASSERT_LT(both + 1, seen.size());
  EXPECT_TRUE(seen[both + 1] == CountedCaption(1, 1, 0) ||
              seen[both + 1] == CountedCaption(1, 0, 1))
      << seen.join('\n').toStdString();
  // The failed device still holds what it had.
  EXPECT_EQ(Panel(1812)->FirmwareValue->text(), QStringLiteral("NXSV-10.65"));
  EXPECT_EQ(Panel(1811)->FirmwareValue->text(), QStringLiteral("NXSV-10.80"));

  // A new try counts as updating again.
  ClickUpdate(1812);
  EXPECT_EQ(window.windowTitle(), CountedCaption(1, 1, 0));
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_TRUE(Bus.unplug("1811"));
  ASSERT_TRUE(Bus.unplug("1812"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.empty(); }));
  // Gone, they still count with their last results until those are cleared.
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 1, 1));
  window.DeviceOverview->ClearFinished();
  EXPECT_EQ(window.windowTitle(), Caption);
}

TEST_F(PanelGlance, ManyDevicesTakeTheRoomTheLogKeepsAFewLinesAndAFailureLeavesTheAreaAlone) {
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(1821 + i), "--mode", "bootloader"}));
  }
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(2, -1, 0, 0x41)));
  ASSERT_TRUE(WaitForScans());
  ASSERT_EQ(Registry().Devices.size(), 8u);
  TMainForm& window = *Window->Window;
  ProcessEvents();

  // Eight panels need more than the window has: the log gives up all but
  // its minimum, and the device area scrolls.
  const int room = window.Splitter1->height() - window.Splitter1->handleWidth();
  EXPECT_EQ(window.reLog->height(), 90);
  EXPECT_EQ(window.ScrollBox1->height(), room - 90);
  EXPECT_GT(window.ScrollBox1->verticalScrollBar()->maximum(), 0);
  TFWLoaderDevGroup* last = Panel(1828);
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(InSight(*last));

  ASSERT_TRUE(Bus.setFaults("1828", {"locked"}));
  last->UpdateButton->click();
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_EQ(Results(1828).size(), 1u);
  ASSERT_NE(Results(1828).front(), 0);
  ProcessEvents();
  // Its red tile and the title tell of it; the area stays where it was.
  EXPECT_FALSE(InSight(*last));
  EXPECT_EQ(window.ScrollBox1->verticalScrollBar()->value(), 0);

  // With the devices gone the log has its height back.
  for (int i = 1; i < 8; ++i) {
    ASSERT_TRUE(Bus.unplug(std::to_string(1821 + i)));
  }
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 1; }));
  ProcessEvents();
  EXPECT_EQ(window.reLog->height(), 165);
}

}  // namespace
