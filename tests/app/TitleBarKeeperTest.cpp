// SPDX-License-Identifier: Apache-2.0
// Where a window goes so that its title bar can be grabbed: the frame a
// window manager draws around the client area saved by an earlier run can
// leave the title bar above a screen, beside it, or in a gap between screens.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "app/TitleBarKeeper.h"

namespace {

struct TKeepCase {
  const char* Name;
  QRect Frame;
  QRect Client;
  std::vector<QRect> Screens;  // available areas
  std::optional<QPoint> Expected;
};

void PrintTo(const TKeepCase& c, std::ostream* out) {
  *out << c.Name;
}

const QRect Screen(0, 0, 1280, 900);

class TitleBar : public ::testing::TestWithParam<TKeepCase> {};

TEST_P(TitleBar, IsBroughtWithinReach) {
  const TKeepCase& c = GetParam();
  EXPECT_EQ(ReachableClientPosition(c.Frame, c.Client, c.Screens), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Window, TitleBar,
    ::testing::Values(
        TKeepCase{"Reachable", {99, 80, 802, 625}, {100, 100, 800, 600}, {Screen}, std::nullopt},
        // Saved at 0,0: the frame's title bar 20 pixels above the screen.
        TKeepCase{"AboveTheTop", {-1, -20, 802, 625}, {0, 0, 800, 600}, {Screen}, QPoint(0, 20)},
        // Under a panel that the available area leaves out.
        TKeepCase{"UnderAPanel",
                  {99, 10, 802, 625},
                  {100, 30, 800, 600},
                  {QRect(0, 24, 1280, 876)},
                  QPoint(100, 44)},
        // Off to the right but for a sliver: a grip's width comes back.
        TKeepCase{"OffTheRight",
                  {1230, 80, 802, 625},
                  {1231, 100, 800, 600},
                  {Screen},
                  QPoint(1181, 100)},
        TKeepCase{"TitleBarAtTheRightEdge",
                  {1180, 80, 802, 625},
                  {1181, 100, 800, 600},
                  {Screen},
                  std::nullopt},
        TKeepCase{"BelowTheBottom",
                  {99, 890, 802, 625},
                  {100, 910, 800, 600},
                  {Screen},
                  QPoint(100, 900)},
        // Two screens of different heights: the gap below the smaller one
        // belongs to the desktop but to no screen.
        TKeepCase{"InTheGapBetweenScreens",
                  {1400, 800, 402, 325},
                  {1401, 820, 400, 300},
                  {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768)},
                  QPoint(1401, 768)},
        // No window manager: no frame, the window's own top row counts.
        TKeepCase{"Unframed", {0, 0, 800, 600}, {0, 0, 800, 600}, {Screen}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
