// SPDX-License-Identifier: Apache-2.0
// Where a device panel's controls go, from the sizes of their texts: the
// designed places while the texts fit there, and otherwise places where no
// text is cut off and nothing overlaps. Sizes here are made up, so the cases
// do not depend on the fonts of the machine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "devices/PanelArrangement.h"

namespace {

// Feeds made-up text sizes and a panel width to ArrangePanel and checks the rectangles, height and
// number of pair rows that come back. DesignMetrics is the common starting point, and a test
// overwrites just the sizes it is about before the call. Some tests expect exact pixels, worked
// out from the designed places; the AnyWidth sweep checks rules that hold for each of its text
// cases at many widths. The metrics store the bootloader pair's distance from the right edge, so
// one set can be arranged at several widths.
constexpr int StatusLineHeight = 19;

// Texts about as wide as the designed font makes them, in a frame like the
// one the design was made for.
TPanelMetrics DesignMetrics(int devPanelWidth, int statusTextWidth = 150) {
  TPanelMetrics m;
  m.Frame = QMargins(2, 15, 2, 2);
  m.CaptionHeight = 19;
  m.CaptionAscent = 16;
  m.ValueHeight = 16;
  m.ValueAscent = 13;
  m.CaptionWidth = {96, 122, 130};
  m.ValueWidth = {42, 66, 60};
  // Answers for whatever width the arrangement offers: a text of 150 gets 19 at width 545, while
  // one of 600 gets 38. It does not go beyond two lines.
  m.StatusHeight = [statusTextWidth](int width) {
    return statusTextWidth <= width ? StatusLineHeight : 2 * StatusLineHeight;
  };
  m.Button = QSize(90, 21);
  // The panel is 6 narrower than the device area around it: 664 gives 658.
  const int panelWidth = devPanelWidth - 6;
  // Kept as a distance from the right edge, 658 - 429 = 229 for a device area of 664, so the pair
  // moves along when the panel is widened.
  m.BootloaderRightGap = panelWidth - BootloaderCaptionLeft(devPanelWidth);
  return m;
}

// One past the last pixel, unlike QRect::right(), which is one less. A place at 4 with width 96
// gives 100, so gaps can be added and compared directly.
int Right(const QRect& r) {
  return r.x() + r.width();
}

// Also one past the end: top 16 and height 19 give 35.
int Bottom(const QRect& r) {
  return r.y() + r.height();
}

// A device area's width and the left edges expected for the bootloader pair. In the cases below
// these lie 235 and 89 left of that width.
struct TDesignCase {
  int DevPanelWidth;
  int BootloaderCaption;
  int BootloaderValue;
};

// GoogleTest finds this by argument type and uses it to name the parameter in its messages, in
// place of raw bytes.
void PrintTo(const TDesignCase& c, std::ostream* out) {
  *out << "device area " << c.DevPanelWidth;
}

class DesignedPlaces : public ::testing::TestWithParam<TDesignCase> {};

TEST_P(DesignedPlaces, HoldWhileTheTextsFit) {
  const TDesignCase& c = GetParam();
  const int width = c.DevPanelWidth - 6;
  const TPanelArrangement a = ArrangePanel(width, DesignMetrics(c.DevPanelWidth));
  EXPECT_EQ(a.Place[pcSerialCaption], QRect(4, 16, 96, 19));
  // Three lower than the caption, so that the baselines meet: 16 + 16 = 19 + 13.
  EXPECT_EQ(a.Place[pcSerialValue], QRect(138, 19, 42, 16));
  EXPECT_EQ(a.Place[pcFirmwareCaption], QRect(209, 16, 122, 19));
  EXPECT_EQ(a.Place[pcFirmwareValue], QRect(347, 19, 66, 16));
  EXPECT_EQ(a.Place[pcBootloaderCaption], QRect(c.BootloaderCaption, 16, 130, 19));
  EXPECT_EQ(a.Place[pcBootloaderValue], QRect(c.BootloaderValue, 19, 60, 16));
  // The bar along the bottom with margins; the button's right edge one pixel
  // right of the bar's; the status line from the bar's left up to the button.
  EXPECT_EQ(a.Place[pcProgressBar], QRect(5, 65, width - 10, 20));
  // The button measures 90 by 21 but gets the designed 100 by 25. At width 658 it runs from 554 to
  // 654.
  EXPECT_EQ(a.Place[pcButton], QRect(width - 5 + 1 - 100, 37, 100, 25));
  // At width 658 this is 545 wide and ends at 550, four short of the button.
  EXPECT_EQ(a.Place[pcStatus], QRect(5, 38, width - 5 + 1 - 100 - 4 - 5, 20));
  EXPECT_EQ(a.Height, 90);
  EXPECT_EQ(a.PairRows, 1);
}

INSTANTIATE_TEST_SUITE_P(Panel, DesignedPlaces,
                         ::testing::Values(TDesignCase{664, 429, 575}, TDesignCase{900, 665, 811},
                                           TDesignCase{1280, 1045, 1191}),
                         [](const auto& info) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters and digits.
                           return "Width" + std::to_string(info.param.DevPanelWidth);
                         });

// What every arrangement keeps, whatever the texts and the width.
struct TTextCase {
  // Also the suffix of the test's name, so letters and digits only, and no two cases alike.
  const char* Name;
  QMargins Frame;
  std::array<int, PanelPairCount> CaptionWidth;
  std::array<int, PanelPairCount> ValueWidth;
  int StatusTextWidth;
  QSize Button;
};

void PrintTo(const TTextCase& c, std::ostream* out) {
  *out << c.Name;
}

class AnyWidth : public ::testing::TestWithParam<TTextCase> {};

TEST_P(AnyWidth, NoTextIsCutAndNothingOverlaps) {
  const TTextCase& c = GetParam();
  // Changes only BootloaderRightGap here, as the sizes that differ between cases are overwritten
  // below.
  for (const int devPanelWidth : {600, 664, 900}) {
    TPanelMetrics m = DesignMetrics(devPanelWidth, c.StatusTextWidth);
    m.Frame = c.Frame;
    m.CaptionWidth = c.CaptionWidth;
    m.ValueWidth = c.ValueWidth;
    m.Button = c.Button;
    // Built at one width, then shown at every width from its narrowest up.
    for (int width = PanelMinimumWidth(m); width <= 1400; width += 7) {
      SCOPED_TRACE("built at " + std::to_string(devPanelWidth) + ", width " +
                   std::to_string(width));
      const TPanelArrangement a = ArrangePanel(width, m);
      const QRect contents = QRect(0, 0, width, a.Height).marginsRemoved(m.Frame);
      for (int i = 0; i < pcControlCount; ++i) {
        const QRect& place = a.Place[static_cast<std::size_t>(i)];
        // A control without text may have an empty place, such as the bootloader value of width 0
        // in FirmwareMode.
        EXPECT_TRUE(contents.contains(place) || place.isEmpty()) << "control " << i;
        for (int j = i + 1; j < pcControlCount; ++j) {
          EXPECT_FALSE(place.intersects(a.Place[static_cast<std::size_t>(j)]))
              << "controls " << i << " and " << j;
        }
      }
      for (std::size_t pair = 0; pair < PanelPairCount; ++pair) {
        // Relies on the controls being numbered caption, value, pair by pair: pair 1 is at places
        // 2 and 3.
        EXPECT_EQ(a.Place[2 * pair].width(), c.CaptionWidth[pair]);
        EXPECT_EQ(a.Place[2 * pair + 1].width(), c.ValueWidth[pair]);
        EXPECT_GE(a.Place[2 * pair + 1].x(), Right(a.Place[2 * pair]))
            << "a value follows its caption";
      }
      EXPECT_GE(a.Place[pcButton].width(), c.Button.width());
      EXPECT_EQ(Right(a.Place[pcButton]), Right(a.Place[pcProgressBar]) + 1);
      // Five below the bar, or the frame's bottom edge where that is thicker: 9 for ThickFrame.
      EXPECT_EQ(a.Height, Bottom(a.Place[pcProgressBar]) + std::max(5, c.Frame.bottom()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panel, AnyWidth,
    ::testing::Values(
        TTextCase{"Designed", QMargins(2, 15, 2, 2), {96, 122, 130}, {42, 66, 60}, 150, {90, 21}},
        // Wider captions and values, a taller caption over the frame.
        TTextCase{
            "WideTexts", QMargins(3, 19, 3, 3), {148, 155, 164}, {54, 91, 96}, 300, {125, 21}},
        TTextCase{
            "FirmwareMode", QMargins(3, 19, 3, 3), {118, 142, 156}, {54, 91, 0}, 200, {100, 21}},
        TTextCase{
            "LongStatus", QMargins(3, 19, 3, 3), {118, 142, 156}, {96, 96, 96}, 900, {100, 30}},
        TTextCase{
            "ThickFrame", QMargins(9, 30, 9, 9), {118, 142, 156}, {54, 91, 96}, 200, {100, 21}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PanelArrangement, RowsStartBelowACaptionThatReachesOverTheDesignedTop) {
  TPanelMetrics m = DesignMetrics(900);
  m.Frame = QMargins(3, 19, 3, 3);
  const TPanelArrangement a = ArrangePanel(894, m);
  // The frame's top of 19 replaces the designed 16, and the rows below all move down by the same
  // 3: 37 to 40, 65 to 68, height 90 to 93.
  EXPECT_EQ(a.Place[pcSerialCaption].y(), 19);
  EXPECT_EQ(a.Place[pcSerialValue].y(), 22);
  EXPECT_EQ(a.Place[pcButton].y(), 40);
  EXPECT_EQ(a.Place[pcStatus].y(), 41);
  EXPECT_EQ(a.Place[pcProgressBar].y(), 68);
  EXPECT_EQ(a.Height, 93);
}

TEST(PanelArrangement, ValuesLineUpWithTheirCaptionsByBaseline) {
  TPanelMetrics m = DesignMetrics(900);
  m.CaptionHeight = 23;
  m.CaptionAscent = 19;
  m.ValueHeight = 15;
  m.ValueAscent = 12;
  const TPanelArrangement a = ArrangePanel(894, m);
  EXPECT_EQ(a.Place[pcSerialCaption].y() + 19, a.Place[pcSerialValue].y() + 12);
  EXPECT_EQ(a.Place[pcSerialCaption].height(), 23);
  // A caption of 23 starting at 16 would end at 39, past the button's designed top of 37, so the
  // button has to give way.
  EXPECT_GE(a.Place[pcButton].y(), Bottom(a.Place[pcSerialCaption]));
}

TEST(PanelArrangement, ABootloaderValueTooLongForItsPlaceMovesThePairLeft) {
  TPanelMetrics m = DesignMetrics(900);
  m.ValueWidth[2] = 120;  // 811 + 120 runs past the frame at 892
  const TPanelArrangement a = ArrangePanel(894, m);
  EXPECT_EQ(a.PairRows, 1);
  EXPECT_EQ(Right(a.Place[pcBootloaderValue]), 894 - 2);
  // The pair moves as one and keeps its designed distance, 811 - 665 = 146. The value goes to 892
  // - 120 = 772 and the caption to 626.
  EXPECT_EQ(a.Place[pcBootloaderValue].x() - a.Place[pcBootloaderCaption].x(), 146);
  EXPECT_LT(a.Place[pcBootloaderCaption].x(), 665);
}

TEST(PanelArrangement, ABootloaderPairWithoutRoomWrapsUnderTheFirmwarePair) {
  TPanelMetrics m = DesignMetrics(664);
  m.ValueWidth[1] = 100;  // ends at 447, past the designed bootloader caption at 429
  const TPanelArrangement a = ArrangePanel(658, m);
  EXPECT_EQ(a.PairRows, 2);
  EXPECT_EQ(a.Place[pcBootloaderCaption].x(), a.Place[pcFirmwareCaption].x());
  EXPECT_EQ(a.Place[pcBootloaderValue].x(), a.Place[pcFirmwareValue].x());
  EXPECT_EQ(a.Place[pcBootloaderCaption].y(), Bottom(a.Place[pcFirmwareCaption]) + 2);
  // The second row adds a caption's height and the gap of 2 to the designed 90.
  EXPECT_EQ(a.Height, 90 + 19 + 2);
  // With the room back, the pair returns to its row.
  EXPECT_EQ(ArrangePanel(900, m).PairRows, 1);
}

TEST(PanelArrangement, AWideCaptionPushesWhatFollowsItRight) {
  TPanelMetrics m = DesignMetrics(1280);
  m.CaptionWidth[0] = 148;  // ends at 152, past the designed value at 138
  const TPanelArrangement a = ArrangePanel(1274, m);
  EXPECT_EQ(a.Place[pcSerialValue].x(), 4 + 148 + 4);
  // The serial value now ends at 156 + 42 = 198, which still leaves the firmware caption its
  // designed place.
  EXPECT_EQ(a.Place[pcFirmwareCaption].x(), 209);
  m.ValueWidth[0] = 60;  // now the serial value ends at 216
  const TPanelArrangement b = ArrangePanel(1274, m);
  EXPECT_EQ(b.Place[pcFirmwareCaption].x(), 216 + 6);
  // The caption ends at 344, and 4 more is 348, just past the designed 347. The value moves only
  // as far as it must.
  EXPECT_EQ(b.Place[pcFirmwareValue].x(), 222 + 122 + 4);
}

TEST(PanelArrangement, ANarrowPanelWrapsTheFirmwarePairToo) {
  TPanelMetrics m = DesignMetrics(600);
  m.CaptionWidth = {148, 155, 164};
  m.ValueWidth = {96, 96, 96};
  const int width = PanelMinimumWidth(m);
  const TPanelArrangement a = ArrangePanel(width, m);
  EXPECT_EQ(a.PairRows, 3);
  // With three rows both wrapped pairs start at the serial pair's left edge, not under the
  // firmware pair as with two rows.
  for (int control : {pcFirmwareCaption, pcBootloaderCaption}) {
    EXPECT_EQ(a.Place[static_cast<std::size_t>(control)].x(), a.Place[pcSerialCaption].x());
  }
}

TEST(PanelArrangement, AStatusLongerThanItsLineTakesASecondOne) {
  const TPanelArrangement one = ArrangePanel(658, DesignMetrics(664, 400));
  // The status line is 545 wide at this panel width, so 400 fits on one line and 600 does not.
  const TPanelArrangement two = ArrangePanel(658, DesignMetrics(664, 600));
  EXPECT_EQ(one.Place[pcStatus].height(), 20);
  EXPECT_EQ(two.Place[pcStatus].height(), 2 * StatusLineHeight);
  EXPECT_EQ(two.Place[pcProgressBar].y(), Bottom(two.Place[pcStatus]) + 3);
  EXPECT_GT(two.Height, one.Height);
}

TEST(PanelArrangement, AWideButtonCaptionWidensTheButtonLeftwards) {
  TPanelMetrics m = DesignMetrics(664);
  m.Button = QSize(125, 21);
  const TPanelArrangement a = ArrangePanel(658, m);
  // The right edge stays at 654, so the button now starts at 529 and the status line ends at 525.
  EXPECT_EQ(a.Place[pcButton].width(), 125);
  EXPECT_EQ(Right(a.Place[pcButton]), Right(a.Place[pcProgressBar]) + 1);
  EXPECT_EQ(Right(a.Place[pcStatus]) + 4, a.Place[pcButton].x());
}

TEST(PanelArrangement, TheBootloaderPairKeepsItsDistanceToTheRightEdge) {
  const TPanelMetrics m = DesignMetrics(664);
  for (const int width : {658, 700, 908, 1500}) {
    const TPanelArrangement a = ArrangePanel(width, m);
    // Metrics built once for 658 keep the gap of 229 at each width: at 1500 the caption is at
    // 1271.
    EXPECT_EQ(width - a.Place[pcBootloaderCaption].x(), 658 - 429) << width;
    EXPECT_EQ(width - a.Place[pcBootloaderValue].x(), 658 - 575) << width;
  }
}

}  // namespace
