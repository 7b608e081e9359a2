// SPDX-License-Identifier: Apache-2.0
// Pictures of the window with 16 emulated devices at 1024×768 in each
// language, on a real display with a window manager (run by run-under-wm),
// kept under ${NXFW_BUILD_DIR}/artifacts/ for a person to look at: written,
// failed, waiting, waiting to be replugged, one updating, and one written
// and gone. Every tile shows without scrolling.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "OverviewSupport.h"
#include "devices/DeviceOverview.h"
#include "devices/DeviceTile.h"

namespace {

constexpr int WaitMs = 20000;

class OverviewScreenshot : public TOverviewTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(OverviewScreenshot, IsStoredAsAnArtifact) {
  const QString language = QLatin1String(GetParam());
  auto serial = [](int i) { return 4100001 + i; };
  // Sixteen listed and one more that is written and goes.
  for (int i = 0; i < 17; ++i) {
    ASSERT_TRUE(Plug(
        {"--serial", std::to_string(serial(i)), "--mode", i == 5 ? "firmware" : "bootloader"}));
  }
  StartReading(language, {1024, 768});
  TMainForm& window = *Window->Window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, WaitMs));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 17; }));

  for (const int failing : {3, 11}) {
    ASSERT_TRUE(Bus.setFaults(std::to_string(serial(failing)), {"locked"}));
  }
  for (const int updated : {0, 1, 3, 8, 11, 16}) {
    ClickUpdate(serial(updated));
  }
  ASSERT_TRUE(WaitForUpdates(6, 120000));
  ASSERT_TRUE(Bus.unplug(std::to_string(serial(16))));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 16; }));

  // One caught while it writes.
  const std::int32_t running = serial(9);
  ASSERT_TRUE(Bus.setFaults(std::to_string(running), {"latency=100"}));
  ClickUpdate(running);
  ASSERT_TRUE(WaitUntil([&] { return Tile(running)->Percent() >= 30; }, 60000));
  ProcessEvents();
  ASSERT_EQ(Overview().Tiles().size(), 17);
  ExpectTilesReadable(window, true);

  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  // The frame too, as the window manager draws it.
  const QRect frame = window.frameGeometry();
  const QImage picture =
      screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(StrongRedPixels(picture), 0) << "the failed tiles are red";
  const QString folder = BuildDir() + QStringLiteral("/artifacts");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/overview-16-%1-1024x768.png").arg(language);
  ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, OverviewScreenshot, ::testing::Values("english", "russian"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
