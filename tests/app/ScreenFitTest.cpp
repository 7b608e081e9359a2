// SPDX-License-Identifier: Apache-2.0
// Where a restored window goes so that its whole frame is on a screen: the
// size and place saved by an earlier run, on a desktop that may have been
// larger or laid out otherwise.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "app/ScreenFit.h"

namespace {

struct TFitCase {
  const char* Name;
  TWindowPlace Saved;
  std::vector<QRect> Screens;  // available areas
  TWindowPlace Expected;
};

void PrintTo(const TFitCase& c, std::ostream* out) {
  *out << c.Name;
}

// A frame of a title bar and thin borders.
const QMargins Frame(4, 24, 4, 4);
const QRect Left(0, 0, 1280, 900);
const QRect Right(1280, 0, 1920, 1080);
const QSize Minimum(664, 240);

class ScreenFit : public ::testing::TestWithParam<TFitCase> {};

TEST_P(ScreenFit, KeepsTheWholeFrameOnAScreen) {
  const TFitCase& c = GetParam();
  const TWindowPlace fitted = FitOnScreen(c.Saved, Frame, c.Screens, Minimum);
  EXPECT_EQ(fitted.FramePosition, c.Expected.FramePosition);
  EXPECT_EQ(fitted.ClientSize, c.Expected.ClientSize);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ScreenFit,
    ::testing::Values(
        TFitCase{"FitsAsItIs", {{100, 50}, {800, 600}}, {Left}, {{100, 50}, {800, 600}}},
        TFitCase{"LargerThanTheScreen", {{100, 100}, {9000, 9000}}, {Left}, {{0, 0}, {1272, 872}}},
        TFitCase{"AsLargeAsTheScreenWithoutItsFrame",
                 {{0, 0}, {1280, 900}},
                 {Left},
                 {{0, 0}, {1272, 872}}},
        TFitCase{"RunsOffTheRightAndTheBottom",
                 {{1000, 700}, {800, 600}},
                 {Left},
                 {{472, 272}, {800, 600}}},
        TFitCase{
            "AboveAndLeftOfTheScreen", {{-300, -50}, {800, 600}}, {Left}, {{0, 0}, {800, 600}}},
        TFitCase{"OnTheScreenThatHoldsMostOfIt",
                 {{2800, 100}, {800, 600}},
                 {Left, Right},
                 {{2392, 100}, {800, 600}}},
        TFitCase{"SavedWhereNoScreenIsNow",
                 {{5000, 100}, {800, 600}},
                 {Left, Right},
                 {{2392, 100}, {800, 600}}},
        TFitCase{"OnAScreenSmallerThanTheWindowCanBe",
                 {{50, 50}, {800, 600}},
                 {QRect(0, 0, 600, 200)},
                 {{0, 0}, {664, 240}}},
        TFitCase{"NoScreens", {{50, 50}, {9000, 9000}}, {}, {{50, 50}, {9000, 9000}}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
