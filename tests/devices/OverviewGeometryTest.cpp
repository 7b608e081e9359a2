// SPDX-License-Identifier: Apache-2.0
// The overview's tiles with 1, 8 and 16 devices in each language, at the
// window's smallest size and a large one: texts whole, tiles apart; with 16
// devices at 1024×768 every tile shows without scrolling.
#include <QScrollArea>

#include "OverviewSupport.h"
#include "devices/DeviceOverview.h"
#include "devices/DeviceTile.h"

namespace {

constexpr QSize Smallest{664, 456};
constexpr QSize Large{1280, 800};
constexpr QSize Bench{1024, 768};
constexpr QSize Lowest{664, 240};

class OverviewGeometry : public TOverviewTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void ExpectReadableAtBothSizes(int tiles) {
    SCOPED_TRACE(std::to_string(tiles) + " tiles");
    ASSERT_EQ(Overview().Tiles().size(), tiles);
    ResizeClient(Smallest);
    {
      SCOPED_TRACE("664x456");
      // Up to 8 tiles fit whole at the smallest size; more scroll within the
      // overview, which stays above the panels.
      ExpectTilesReadable(*Window->Window, tiles <= 8);
    }
    ResizeClient(Large);
    {
      SCOPED_TRACE("1280x800");
      ExpectTilesReadable(*Window->Window, true);
    }
  }
};

TEST_P(OverviewGeometry, TilesInEveryStateStayReadable) {
  // The longest captions the bench has: seven digits.
  auto serial = [](int i) { return 4100001 + i; };
  ASSERT_TRUE(Plug({"--serial", std::to_string(serial(0)), "--mode", "bootloader"}));
  StartReading(QLatin1String(GetParam()));
  ASSERT_TRUE(WaitUntil([&] { return Tile(serial(0)) != nullptr; }));
  ExpectReadableAtBothSizes(1);

  // Eight: one written, one failed (locked), one sent to its bootloader and
  // waiting to be replugged, one still in its firmware after that, the rest
  // waiting.
  for (int i = 1; i < 8; ++i) {
    ASSERT_TRUE(Plug(
        {"--serial", std::to_string(serial(i)), "--mode", i == 2 ? "firmware" : "bootloader"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 8; }));
  ASSERT_TRUE(Bus.setFaults(std::to_string(serial(1)), {"locked"}));
  ClickUpdate(serial(0));
  ClickUpdate(serial(1));
  ASSERT_TRUE(WaitForUpdates(2));
  ProcessEvents();
  EXPECT_EQ(Tile(serial(0))->State(), TTileState::Succeeded);
  EXPECT_EQ(Tile(serial(1))->State(), TTileState::Failed);
  EXPECT_EQ(Tile(serial(2))->State(), TTileState::Replug);
  ExpectReadableAtBothSizes(8);

  // Sixteen listed, and the written one gone (its tile stays, marked); one
  // updating.
  for (int i = 8; i < 17; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(serial(i)), "--mode", "bootloader"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 17; }));
  TDeviceTile* written = Tile(serial(0));
  ASSERT_TRUE(Bus.unplug(std::to_string(serial(0))));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 16; }));
  ASSERT_TRUE(written->Departed());
  ASSERT_TRUE(Bus.setFaults(std::to_string(serial(16)), {"latency=50"}));
  ClickUpdate(serial(16));
  ASSERT_TRUE(WaitUntil([&] { return Tile(serial(16))->Percent() > 0; }));
  ExpectReadableAtBothSizes(17);
  // At the least height the window takes, a row of tiles still shows, above
  // the device area.
  ResizeClient(Lowest);
  {
    SCOPED_TRACE("664x240");
    ExpectTilesReadable(*Window->Window, false);
    EXPECT_GE(Overview().height(), Overview().Tiles().front()->height());
  }
  ResizeClient(Bench);
  SCOPED_TRACE("1024x768");
  ExpectTilesReadable(*Window->Window, true);
}

INSTANTIATE_TEST_SUITE_P(Languages, OverviewGeometry, ::testing::Values("english", "russian"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
