// SPDX-License-Identifier: Apache-2.0
// Where devices stand and that nothing moves under the pointer: tiles and
// panels in one order (port name, port, first sight), a replugged device
// back in its place, and an update that ends elsewhere leaving the device
// area where the user has it, so that a click lands on the button it aimed at.
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "OverviewSupport.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePlace.h"
#include "devices/DeviceTile.h"

namespace {

struct TPortOrderCase {
  const char* Before;
  const char* After;
};

TEST(DevicePlaceOrder, PortTextsGoAsPeopleReadThem) {
  const TPortOrderCase cases[] = {
      {"slot 2", "slot 10"},
      {"1-1.2", "1-1.10"},
      {"1-1.9", "1-2.1"},
      {"loc:0x9", "loc:0xA"},
      {"loc:0xF", "loc:0x10"},
      {"loc:0x0A", "loc:0x1A"},
      {"Left 1", "left 2"},
      {"slot 007", "slot 8"},
      {"a", "ab"},
      {"bench 3 / 1", "bench 3 / 2"},
      {"99999999999999999999", "100000000000000000000"},
  };
  for (const TPortOrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + " < " + c.After);
    EXPECT_LT(ComparePortTexts(QString::fromLatin1(c.Before), QString::fromLatin1(c.After)), 0);
    EXPECT_GT(ComparePortTexts(QString::fromLatin1(c.After), QString::fromLatin1(c.Before)), 0);
  }
  EXPECT_EQ(ComparePortTexts(QStringLiteral("Slot 3"), QStringLiteral("slot 03")), 0);
}

TEST(DevicePlaceOrder, NameThenPortThenFirstSight) {
  const TDevicePlace named{QStringLiteral("slot 2"), QStringLiteral("1-1.9"), 9};
  const TDevicePlace namedFirst{QStringLiteral("slot 1"), QStringLiteral("1-1.10"), 10};
  const TDevicePlace unnamed{QString(), QStringLiteral("1-1.1"), 1};
  const TDevicePlace unnamedLater{QString(), QStringLiteral("1-1.2"), 0};
  const TDevicePlace noPort{QString(), QString(), 0};
  const TDevicePlace noPortLater{QString(), QString(), 5};
  const TDevicePlace* order[] = {&namedFirst,   &named,  &unnamed,
                                 &unnamedLater, &noPort, &noPortLater};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    for (std::size_t j = 0; j < std::size(order); ++j) {
      SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
      EXPECT_EQ(PlacedBefore(*order[i], *order[j]), i < j);
    }
  }
}

class DeviceOrder : public TOverviewTest {
 protected:
  QString PortOf(const std::string& serial) {
    return QStringLiteral("loc:0x") +
           QString::number(std::stoi(Bus.deviceInfo(serial)["slot"]), 16).toUpper();
  }
  // The numbers of the devices whose panels stand in the column, top down.
  std::vector<std::int32_t> PanelOrder() {
    std::vector<std::int32_t> numbers;
    QLayout* column = (*Window)->DevPanel->layout();
    for (int i = 0; column != nullptr && i < column->count(); ++i) {
      auto* panel = qobject_cast<TFWLoaderDevGroup*>(column->itemAt(i)->widget());
      if (panel == nullptr) {
        continue;
      }
      for (const auto& entry : Registry().Devices) {
        if (PanelOf(*entry) == panel) {
          numbers.push_back(entry->SerialNumber);
        }
      }
    }
    return numbers;
  }
  std::vector<std::int32_t> TileOrder() {
    std::vector<std::int32_t> numbers;
    for (TDeviceTile* tile : Overview().Tiles()) {
      numbers.push_back(tile->Number());
    }
    return numbers;
  }
};

TEST_F(DeviceOrder, TilesAndPanelsStandByPortNameThenPortAndAReplugKeepsThePlace) {
  for (const char* serial : {"2401", "2402", "2403", "2404"}) {
    ASSERT_TRUE(Plug({"--serial", serial, "--mode", "bootloader"}));
  }
  // The station names two ports against the order of plugging: those lead,
  // by their names read as numbers; the rest follow by port.
  StartReading(QStringLiteral("english"), {664, 456},
               {QStringLiteral("[PORTS]"), PortOf("2403") + QStringLiteral("=slot 2"),
                PortOf("2402") + QStringLiteral("=slot 10")});
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 4; }));
  ProcessEvents();
  const std::vector<std::int32_t> expected{2403, 2402, 2401, 2404};
  EXPECT_EQ(TileOrder(), expected);
  EXPECT_EQ(PanelOrder(), expected);

  // Without a result its tile goes with the device; back in its port, tile
  // and panel take their old places, not the end.
  for (const char* serial : {"2401", "2403"}) {
    SCOPED_TRACE(serial);
    const std::int32_t number = std::stoi(serial);
    ASSERT_TRUE(Bus.unplug(serial));
    ASSERT_TRUE(WaitUntil([&] { return Entry(number) == nullptr; }));
    ProcessEvents();
    ASSERT_EQ(TileOrder().size(), 3u);
    ASSERT_TRUE(Bus.replug(serial));
    ASSERT_TRUE(WaitUntil([&] { return Panel(number) != nullptr; }));
    ProcessEvents();
    EXPECT_EQ(TileOrder(), expected);
    EXPECT_EQ(PanelOrder(), expected);
  }

  // A new device joins where its port puts it.
  ASSERT_TRUE(Plug({"--serial", "2405", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitUntil([&] { return Panel(2405) != nullptr; }));
  ProcessEvents();
  const std::vector<std::int32_t> withNew{2403, 2402, 2401, 2404, 2405};
  EXPECT_EQ(TileOrder(), withNew);
  EXPECT_EQ(PanelOrder(), withNew);

  // Tab goes through the update buttons in the same order.
  (*Window)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window->Window.get()));
  ASSERT_TRUE(WaitUntil([&] { return Panel(2405)->UpdateButton->isEnabled(); }));
  Panel(withNew.front())->UpdateButton->setFocus(Qt::TabFocusReason);
  for (std::size_t i = 1; i < withNew.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Panel(withNew[i])->UpdateButton) << "tab " << i;
  }
}

TEST_F(DeviceOrder, AFailureElsewhereMovesNothingAndAClickStartsTheDeviceUnderThePointer) {
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(2411 + i), "--mode", "bootloader"}));
  }
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(2, -1, 0, 0x24)),
                {QStringLiteral("MainForm=0,0,664,456,0,165,0,0")});
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 8; }));
  ProcessEvents();
  TMainForm& window = *Window->Window;
  QScrollBar* scroll = window.ScrollBox1->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0) << "the panels need to scroll for the test to tell";
  ASSERT_EQ(scroll->value(), 0);
  TFWLoaderDevGroup* last = Panel(2418);
  ASSERT_FALSE(InSight(*last));

  // The pointer rests on the first panel's button, in the window's own
  // coordinates, while the last device, out of sight, fails.
  QPushButton* aimed = Panel(2411)->UpdateButton;
  const QPoint pointer = aimed->mapTo(&window, aimed->rect().center());
  ASSERT_TRUE(Bus.setFaults("2418", {"locked"}));
  last->UpdateButton->click();
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_EQ(Results(2418).size(), 1u);
  ASSERT_NE(Results(2418).front(), 0);
  ProcessEvents();
  EXPECT_EQ(scroll->value(), 0) << "the device area moved";
  EXPECT_FALSE(InSight(*last));
  EXPECT_EQ(Tile(2418)->State(), TTileState::Failed);

  // The click goes through the window system to whatever is under it now.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pointer);
  ProcessEvents();
  std::vector<std::int32_t> updating;
  for (const auto& entry : Registry().Devices) {
    if (Tile(entry->SerialNumber)->State() == TTileState::Updating) {
      updating.push_back(entry->SerialNumber);
    }
  }
  ASSERT_EQ(updating, std::vector<std::int32_t>{2411});
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(Results(2411), std::vector<std::int32_t>{0});

  // A click on the failed tile is what shows its panel.
  QTest::mouseClick(Tile(2418), Qt::LeftButton);
  ProcessEvents();
  EXPECT_TRUE(InSight(*last));
}

}  // namespace
