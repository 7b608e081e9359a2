// SPDX-License-Identifier: Apache-2.0
// The overview at work with the emulator: a tile follows its device's
// update, a click brings the panel into sight, a double-click names the
// device, a device that goes away keeps its result (counted in the title)
// until the finished tiles are cleared, and a failure says what to do.
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "OverviewSupport.h"
#include "app/EventLog.h"
#include "app/HistoryWindow.h"
#include "app/LogFilter.h"
#include "app/WindowMessages.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePanels.h"
#include "devices/DeviceTile.h"
#include "protocol/UpdateAdvice.h"

namespace {

const QString& Caption = EnglishCaption;

// Takes the named messages as well as a bare status number such as 18, so expected texts come from
// the same table the window uses.
QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

// Counts the layout requests a widget gets.
class TLayoutRequests : public QObject {
 public:
  // Watching needs no clean-up: Qt drops an event filter when the filter object is destroyed, so a
  // counter on the stack may go before the widget it watches.
  explicit TLayoutRequests(QWidget* watched) { watched->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    Count += event->type() == QEvent::LayoutRequest ? 1 : 0;
    // False passes the event on to the widget. True would swallow the layout request, and the
    // watched grid would no longer lay itself out.
    return false;
  }
};

using OverviewAtWork = TOverviewTest;

TEST_F(OverviewAtWork, ATileFollowsItsUpdateWithoutLayingTheOverviewOutAnew) {
  ASSERT_TRUE(Plug({"--serial", "2101", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Tile(2101) != nullptr; }));
  TDeviceTile* tile = Tile(2101);
  EXPECT_EQ(tile->Caption(), QStringLiteral("2101"));
  EXPECT_EQ(tile->StateText(), English(MsgTileWaiting));
  EXPECT_EQ(tile->PercentText(), QString());

  std::vector<std::pair<int, QString>> seen;
  QWidget* grid = Overview().widget();
  TLayoutRequests requests(grid);
  // The request count is sampled at each progress value, in step with `seen`, so the comparison
  // can be limited to the time between the first and last value.
  std::vector<int> requestsSeen;
  const QRect before = tile->geometry();
  // Connected before the click so that the first value is caught too. The lambda reads the tile
  // while the signal is being delivered, so the tile must already show the new value by then; a
  // tile updated later would fail the comparison.
  QObject::connect(Panel(2101)->ProgressBar, &QProgressBar::valueChanged, tile, [&](int value) {
    seen.emplace_back(value, tile->StateText() + QLatin1Char(' ') + tile->PercentText());
    requestsSeen.push_back(requests.Count);
  });
  ClickUpdate(2101);
  EXPECT_EQ(tile->State(), TTileState::Updating);
  ASSERT_TRUE(WaitForUpdates());
  ProcessEvents();

  ASSERT_FALSE(seen.empty());
  for (const auto& [value, text] : seen) {
    // The state word and percentage were joined by a space, so a bar value of 40 must have met
    // "updating 40%" on the tile.
    EXPECT_EQ(text, QStringLiteral("updating %1%").arg(value));
  }
  EXPECT_EQ(tile->State(), TTileState::Succeeded);
  EXPECT_EQ(tile->StateText(), QStringLiteral("succeeded"));
  EXPECT_EQ(tile->Percent(), 100);
  EXPECT_TRUE(tile->Advice().isEmpty());
  EXPECT_TRUE(Panel(2101)->StatusLabel->toolTip().isEmpty());
  // Progress repaints the tile; nothing was laid out anew for it.
  ASSERT_GT(requestsSeen.size(), 2u);
  // Requests before the first value or after the last, as when the state word changes, do not
  // count. Samples of 1, 1, 1 pass; 1, 1, 2 would mean that progress had caused a layout.
  EXPECT_EQ(requestsSeen.front(), requestsSeen.back())
      << "layout requests while parts were written";
  EXPECT_EQ(tile->geometry(), before);
}

TEST_F(OverviewAtWork, AFailureTellsWhatToDoOnTheTileAndTheStatusLine) {
  ASSERT_TRUE(Plug({"--serial", "2111", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Tile(2111) != nullptr; }));
  ASSERT_TRUE(Bus.setFaults("2111", {"locked"}));
  ClickUpdate(2111);
  ASSERT_TRUE(WaitForUpdates());
  ProcessEvents();

  TDeviceTile* tile = Tile(2111);
  const QString advice = English(MsgAdviceLocked);
  EXPECT_EQ(tile->State(), TTileState::Failed);
  EXPECT_EQ(tile->StateText(), QStringLiteral("failed"));
  // The specified status stays; the advice comes beside it.
  EXPECT_EQ(Panel(2111)->StatusLabel->text(), English(18));
  EXPECT_EQ(Panel(2111)->StatusLabel->toolTip(), advice);
  // The tile's tooltip is checked with contains() because it holds both the status and the advice,
  // whereas the status line's tooltip is the advice alone.
  EXPECT_TRUE(tile->toolTip().contains(English(18))) << tile->toolTip().toStdString();
  EXPECT_TRUE(tile->toolTip().contains(advice)) << tile->toolTip().toStdString();

  // The next try starts clean, and its success leaves no advice.
  ASSERT_TRUE(Bus.setFaults("2111", {}));
  ClickUpdate(2111);
  // Checked before waiting for the result: the old advice must go when the new try starts, not
  // only when it succeeds.
  EXPECT_TRUE(Panel(2111)->StatusLabel->toolTip().isEmpty());
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(tile->State(), TTileState::Succeeded);
  EXPECT_FALSE(tile->toolTip().contains(advice));
}

TEST_F(OverviewAtWork, AClickBringsThePanelIntoSightAndADoubleClickNamesTheDevice) {
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(2121 + i), "--mode", "bootloader"}));
  }
  ASSERT_TRUE(Plug({"--kind", "ftdi", "--serial", "FT-A1", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 9; }));
  ProcessEvents();
  TFWLoaderDevGroup* last = Panel(2128);
  // The click proves something only if the panel starts out of sight.
  ASSERT_FALSE(InSight(*last));

  QTest::mouseClick(Tile(2128), Qt::LeftButton);
  ProcessEvents();
  EXPECT_TRUE(InSight(*last));
  QTest::mouseClick(Tile(2121), Qt::LeftButton);
  ProcessEvents();
  EXPECT_TRUE(InSight(*Panel(2121)));
  // Going back to the first panel must push the last one out again, which shows that the area
  // really scrolled both ways.
  EXPECT_FALSE(InSight(*last));

  // A text serial is the tile's caption and what a double-click names.
  TDeviceTile* text = (*Window)->Panels().TileOf(*Entry("FT-A1", dkFtdi));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Caption(), QStringLiteral("FT-A1"));
  QSignalSpy activated(&Overview(), &TDeviceOverview::DeviceActivated);
  // QTest sends the presses and releases of a whole double-click, so the tile gets a single click
  // on the way. The count of 2 below shows that only the double-click is reported, once per tile.
  QTest::mouseDClick(text, Qt::LeftButton);
  QTest::mouseDClick(Tile(2125), Qt::LeftButton);
  ASSERT_EQ(activated.count(), 2);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("FT-A1"));
  // A serial that is not a number comes with -1 in place of the number, so handlers have to use
  // the text: "FT-A1" gives -1, "2125" gives 2125.
  EXPECT_EQ(activated.at(0).at(1).toInt(), -1);
  EXPECT_EQ(activated.at(1).at(0).toString(), QStringLiteral("2125"));
  EXPECT_EQ(activated.at(1).at(1).toInt(), 2125);

  // The context menu offers the clearing, and others can add to it.
  QStringList asked;
  // The signal is emitted while ContextMenu builds the menu, so a handler can add its entries
  // before the caller gets it. `asked` is therefore filled by the time the call returns.
  QObject::connect(&Overview(), &TDeviceOverview::TileMenuRequested, &Overview(),
                   [&](QMenu* menu, const QString& serialText, std::int32_t number) {
                     menu->addAction(QStringLiteral("Added"));
                     asked << QStringLiteral("%1/%2").arg(serialText).arg(number);
                   });
  const std::unique_ptr<QMenu> menu = Overview().ContextMenu(text);
  EXPECT_EQ(asked, QStringList{QStringLiteral("FT-A1/-1")});
  // Clear finished, the two batch actions, then what the handlers add.
  ASSERT_EQ(menu->actions().size(), 6);
  // The six entries are the clearing, the two batch actions, the window's own two (log lines and
  // history) and this one. Slots run in the order they were connected, and the window connected
  // first, so this one is last.
  EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("Added"));
  EXPECT_EQ(menu->actions().front()->text(), English(MsgClearFinished));
  EXPECT_FALSE(menu->actions().front()->isEnabled()) << "nothing has finished and gone";
}

// The window's own answers to a tile: a double click shows only its device's
// log lines; its menu offers those lines and the device's recorded updates.
TEST_F(OverviewAtWork, ATileShowsItsDevicesLogLinesAndHistory) {
  ASSERT_TRUE(Plug({"--serial", "2131", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--kind", "ftdi", "--serial", "FT-B2", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 2; }));
  ProcessEvents();
  TMainForm& window = *Window->Window;

  QTest::mouseDClick(Tile(2131), Qt::LeftButton);
  // The filter compares by mode and serial text together, so a numeric device is named by its text
  // "2131" too.
  EXPECT_EQ(window.reLog->Filter(), (TLogFilter{TLogFilterMode::OneDevice, "2131"}));

  TDeviceTile* text = window.Panels().TileOf(*Entry("FT-B2", dkFtdi));
  ASSERT_NE(text, nullptr);
  const std::unique_ptr<QMenu> menu = Overview().ContextMenu(text);
  ASSERT_EQ(menu->actions().size(), 5);
  // Entries 0 to 2 are the clearing and the two batch actions; the window's handler appends its
  // own at 3 and 4. A new entry ahead of them shifts these positions.
  QAction* lines = menu->actions().at(3);
  QAction* history = menu->actions().at(4);
  EXPECT_EQ(lines->text(), QString::fromStdString(FormatText(
                               MessageText(LanguageEnglish, msgLogOnlyDevice), "FT-B2")));
  EXPECT_EQ(history->text(), QString::fromStdString(FormatText(
                                 MessageText(LanguageEnglish, msgDeviceHistory), "FT-B2")));
  lines->trigger();
  // Choosing another device replaces the earlier filter on 2131 instead of adding to it.
  EXPECT_EQ(window.reLog->Filter(), (TLogFilter{TLogFilterMode::OneDevice, "FT-B2"}));
  history->trigger();
  ASSERT_NE(window.HistoryWindow(), nullptr);
  EXPECT_TRUE(window.HistoryWindow()->isVisible());
  // The history opens already narrowed to the tile's device, by the serial text in its search
  // field.
  EXPECT_EQ(window.HistoryWindow()->edSerial->text(), QStringLiteral("FT-B2"));
  window.HistoryWindow()->close();
}

TEST_F(OverviewAtWork, ADeviceThatGoesAwayKeepsItsResultInTheTitleUntilCleared) {
  ASSERT_TRUE(Plug({"--serial", "2131", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "2132", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "2133", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 3; }));
  TMainForm& window = *Window->Window;
  ASSERT_TRUE(Bus.setFaults("2132", {"locked"}));
  ClickUpdate(2131);
  ClickUpdate(2132);
  ASSERT_TRUE(WaitForUpdates(2));
  // The arguments count updating, succeeded, failed and waiting devices, with those to be
  // replugged as an optional fifth. Here 2131 succeeded, 2132 failed and 2133 still waits, hence
  // 0, 1, 1, 1.
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 1, 1, 1));
  // Both pointers are taken while the devices are listed, because Tile() finds nothing once they
  // are gone.
  TDeviceTile* done = Tile(2131);
  TDeviceTile* failed = Tile(2132);

  // All three go; the one never updated takes its tile along.
  ASSERT_TRUE(Bus.unplug("2131"));
  ASSERT_TRUE(Bus.unplug("2132"));
  ASSERT_TRUE(Bus.unplug("2133"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.empty(); }));
  ProcessEvents();
  // Comparing pointers shows that the very same tiles stayed, in their order, and that 2133 left
  // none behind.
  ASSERT_EQ(Overview().Tiles(), (QList<TDeviceTile*>{done, failed}));
  EXPECT_TRUE(done->Departed());
  EXPECT_TRUE(failed->Departed());
  EXPECT_EQ(done->State(), TTileState::Succeeded);
  EXPECT_EQ(failed->State(), TTileState::Failed);
  EXPECT_EQ(failed->MarkText(), QStringLiteral("unplugged"));
  // The waiting count fell with the tile of 2133, while the two results still count without their
  // devices.
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 1, 1));
  EXPECT_TRUE(Overview().isVisible());
  ASSERT_TRUE(Overview().ClearButton()->isVisible());
  EXPECT_EQ(Overview().ClearButton()->text(), English(MsgClearFinished));

  // The failed one comes back: its tile is its own again, waiting.
  ASSERT_TRUE(PlugAndAdopt("2132"));
  ProcessEvents();
  // The returning device gets its old tile object back, not a second one. Its failure is dropped
  // with that, so the title moves from one failed to one waiting.
  EXPECT_EQ(Tile(2132), failed);
  EXPECT_FALSE(failed->Departed());
  EXPECT_EQ(failed->State(), TTileState::Waiting);
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 1, 0, 1));

  QTest::mouseClick(Overview().ClearButton(), Qt::LeftButton);
  ProcessEvents();
  // Clearing removes just the tile that is both finished and departed. The one for 2132 stays
  // because its device is present again.
  EXPECT_EQ(Overview().Tiles(), QList<TDeviceTile*>{failed});
  EXPECT_FALSE(Overview().ClearButton()->isVisible());
  EXPECT_EQ(window.windowTitle(), CountedCaption(0, 0, 0, 1));

  ASSERT_TRUE(Bus.unplug("2132"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.empty(); }));
  ProcessEvents();
  EXPECT_TRUE(Overview().Tiles().isEmpty());
  // This time 2132 leaves without a result, so its tile goes too. With no tile left the overview
  // hides and the title drops its counts.
  EXPECT_FALSE(Overview().isVisible());
  EXPECT_EQ(window.windowTitle(), Caption);
}

TEST_F(OverviewAtWork, ADeviceUnpluggedMidUpdateKeepsItsFailureAndTheAdviceToReplug) {
  ASSERT_TRUE(Plug({"--serial", "2141", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Tile(2141) != nullptr; }));
  // Taken before the update starts, since the device leaves the list during it and could not be
  // looked up afterwards.
  TDeviceTile* tile = Tile(2141);
  ASSERT_TRUE(Bus.setFaults("2141", {"unplug-after=3"}));
  ClickUpdate(2141);
  ASSERT_TRUE(WaitForUpdates());
  // The end of the update and the removal from the list are separate steps, so each has its own
  // wait; the tile is marked as departed only after the second.
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.empty(); }));
  ProcessEvents();
  ASSERT_EQ(Overview().Tiles(), QList<TDeviceTile*>{tile});
  EXPECT_TRUE(tile->Departed());
  EXPECT_EQ(tile->State(), TTileState::Failed);
  EXPECT_EQ(tile->Advice(), English(MsgAdviceUnplugged));
  EXPECT_EQ((*Window)->windowTitle(), CountedCaption(0, 0, 1));
}

TEST_F(OverviewAtWork, ADeviceToBeRepluggedKeepsItsPlaceUntilItComesBackInItsBootloader) {
  ASSERT_TRUE(Plug({"--serial", "2151", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "2152", "--mode", "firmware"}));
  ASSERT_TRUE(Plug({"--serial", "2153", "--mode", "bootloader"}));
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 3; }));
  TDeviceTile* tile = Tile(2152);
  // Being listed is not enough: the device is first sent to its bootloader, and its tile asks for
  // the replug only after that.
  ASSERT_TRUE(WaitUntil([&] { return tile->State() == TTileState::Replug; }));
  EXPECT_EQ(tile->StateText(), English(MsgTileReplug));

  ASSERT_TRUE(Bus.unplug("2152"));
  // Waits for this one entry to go, as the other two devices stay listed throughout.
  ASSERT_TRUE(WaitUntil([&] { return Entry(2152) == nullptr; }));
  ProcessEvents();
  EXPECT_TRUE(tile->Departed());
  // A waiting tile would vanish with its device. One that asks for a replug stays although it has
  // no result, because the device is expected back.
  EXPECT_EQ(tile->State(), TTileState::Replug);
  EXPECT_EQ(Overview().Tiles(), (QList<TDeviceTile*>{Tile(2151), tile, Tile(2153)}));
  // The departed device still counts as one to be replugged, beside the two that wait.
  EXPECT_EQ((*Window)->windowTitle(), CountedCaption(0, 0, 0, 2, 1)) << "nothing done or failed";

  // Plugged back, it comes up in its bootloader, in the same place.
  ASSERT_TRUE(Bus.replug("2152"));
  ASSERT_TRUE(WaitUntil([&] { return Entry(2152) != nullptr; }));
  ProcessEvents();
  // The replug is what completes the switch: the device left in its firmware and is now ready to
  // be written.
  EXPECT_TRUE(Entry(2152)->BootloaderMode);
  EXPECT_EQ(Tile(2152), tile);
  EXPECT_FALSE(tile->Departed());
  EXPECT_EQ(tile->State(), TTileState::Waiting);
  // Still three tiles, so the return added no duplicate beside the kept one.
  EXPECT_EQ(Overview().Tiles().size(), 3);
}

}  // namespace
