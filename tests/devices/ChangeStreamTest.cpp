// SPDX-License-Identifier: Apache-2.0
// A device that keeps coming and going (a flapping USB device, a hub that
// keeps resetting) sends device-change notifications without pause: a
// tracker plugged in meanwhile still gets its panel while they go on.
#include <QTimer>

#include "DeviceWindowFixture.h"

namespace {

using ChangeStream = TDeviceWindowTest;

TEST_F(ChangeStream, CannotKeepANewTrackerFromBeingFound) {
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  QTimer flapping;
  QObject::connect(&flapping, &QTimer::timeout, Window->Window.get(),
                   [this] { (*Window)->HandleDeviceChange(DBT_DEVNODES_CHANGED); });
  flapping.start(30);
  ASSERT_TRUE(Plug({"--serial", "4301", "--mode", "bootloader"}));
  EXPECT_TRUE(WaitUntil([this] { return Panel(4301) != nullptr; }))
      << "no scan while the notifications went on";
  EXPECT_TRUE(flapping.isActive());
  flapping.stop();
}

}  // namespace
