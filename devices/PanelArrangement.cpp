// SPDX-License-Identifier: Apache-2.0
#include "devices/PanelArrangement.h"

#include <algorithm>
#include <vector>

namespace {

// The designed places of the panel.
struct TPairColumns {
  int CaptionLeft;
  int ValueLeft;
};
constexpr TPairColumns SerialDesign{4, 138};
constexpr TPairColumns FirmwareDesign{209, 347};
constexpr int BootloaderPair = 2;
constexpr int BootloaderValueOffset = 146;
constexpr int DesignedCaptionTop = 16;
constexpr int DesignedCaptionHeight = 19;
constexpr int DesignedValueHeight = 16;
constexpr int DesignedButtonTop = 37;
constexpr int DesignedButtonWidth = 100;
constexpr int DesignedButtonHeight = 25;
constexpr int DesignedStatusHeight = 20;
constexpr int StatusBelowButtonTop = 1;  // 38 against 37
constexpr int BarHeight = 20;
constexpr int BarInset = 5;  // the frame's 2 and the bar's margin of 3
constexpr int BarGap = 3;    // button bottom (62) to bar top (65)
constexpr int RowGap = 2;    // pair row bottom (35) to button top (37)
// The least room kept between texts that are pushed apart.
constexpr int CaptionGap = 4;  // caption to its value
constexpr int PairGap = 6;     // a value to the next caption: about a blank
constexpr int StatusGap = 4;   // status line to the button

struct TRowMetrics {
  int CaptionHeight;
  int ValueDrop;  // value top below caption top: their baselines line up
  int ValueHeight;
  int Height;
};

TRowMetrics RowMetricsOf(const TPanelMetrics& m) {
  TRowMetrics row{};
  row.CaptionHeight = std::max(DesignedCaptionHeight, m.CaptionHeight);
  row.ValueDrop = std::max(0, m.CaptionAscent - m.ValueAscent);
  row.ValueHeight = std::max(DesignedValueHeight, m.ValueHeight);
  row.Height = std::max(row.CaptionHeight, row.ValueDrop + row.ValueHeight);
  return row;
}

struct TPairPlace {
  QRect Caption;
  QRect Value;
  // The first column right of the pair's texts.
  int Right() const {
    const int captionEnd = Caption.x() + Caption.width();
    return Value.width() > 0 ? std::max(captionEnd, Value.x() + Value.width()) : captionEnd;
  }
  void MoveBy(int dx) {
    Caption.translate(dx, 0);
    Value.translate(dx, 0);
  }
};

// Pair `pair` with its caption at `captionLeft` and its value at the value
// column, or further right when the caption is wider than designed.
TPairPlace PlacePair(int pair, int captionLeft, int valueColumn, int top, const TRowMetrics& row,
                     const TPanelMetrics& m) {
  const int captionWidth = m.CaptionWidth[static_cast<std::size_t>(pair)];
  const int valueLeft = std::max(valueColumn, captionLeft + captionWidth + CaptionGap);
  return {QRect(captionLeft, top, captionWidth, row.CaptionHeight),
          QRect(valueLeft, top + row.ValueDrop, m.ValueWidth[static_cast<std::size_t>(pair)],
                row.ValueHeight)};
}

int FirstColumnLeft(const TPanelMetrics& m) {
  return std::max(SerialDesign.CaptionLeft, m.Frame.left());
}

}  // namespace

int BootloaderCaptionLeft(int devPanelWidth) {
  return std::max(devPanelWidth - 235, 423);
}

TPanelArrangement ArrangePanel(int width, const TPanelMetrics& m) {
  const int contentRight = width - m.Frame.right();  // first column outside
  const TRowMetrics row = RowMetricsOf(m);
  const int firstTop = std::max(DesignedCaptionTop, m.Frame.top());
  const int rowPitch = row.Height + RowGap;

  // The pairs fill the first row from the left, the bootloader pair anchored
  // to the right edge. A pair that does not fit after the one before it
  // starts the next row, under a column of the first row.
  const TPairColumns design[PanelPairCount] = {
      {FirstColumnLeft(m), SerialDesign.ValueLeft},
      FirmwareDesign,
      {width - m.BootloaderRightGap, width - m.BootloaderRightGap + BootloaderValueOffset}};
  std::vector<TPairColumns> columns;
  TPanelArrangement result;
  int rowIndex = 0;
  int rowEnd = -1;  // right end of the last pair on the row; -1: none yet
  for (int pair = 0; pair < PanelPairCount; ++pair) {
    const int top = firstTop + rowIndex * rowPitch;
    const int earliest = rowEnd < 0 ? FirstColumnLeft(m) : rowEnd + PairGap;
    TPairPlace place;
    bool fits = false;
    if (pair == BootloaderPair) {
      place = PlacePair(pair, design[pair].CaptionLeft, design[pair].ValueLeft, top, row, m);
      // Its value is never cut off by the edge: the pair moves left instead.
      if (const int over = place.Right() - contentRight; over > 0) {
        place.MoveBy(-over);
      }
      // Nor does it run into the pair before it while there is room on its right.
      if (const int missing = earliest - place.Caption.left();
          missing > 0 && missing <= contentRight - place.Right()) {
        place.MoveBy(missing);
      }
      fits = place.Caption.left() >= earliest;
    } else {
      place = PlacePair(pair, std::max(design[pair].CaptionLeft, earliest), design[pair].ValueLeft,
                        top, row, m);
      fits = place.Right() <= contentRight;
    }
    if (!fits && rowEnd >= 0) {
      ++rowIndex;
      const int nextTop = top + rowPitch;
      // Under the rightmost column of the first row that holds it.
      std::size_t under = 0;
      for (std::size_t column = columns.size(); column-- > 0;) {
        const TPairPlace candidate = PlacePair(pair, columns[column].CaptionLeft,
                                               columns[column].ValueLeft, nextTop, row, m);
        if (candidate.Right() <= contentRight) {
          under = column;
          break;
        }
      }
      place =
          PlacePair(pair, columns[under].CaptionLeft, columns[under].ValueLeft, nextTop, row, m);
      // Under the last pair of the first row, both values share one column
      // when that still fits.
      QRect& above = result.Place[2 * under + 1];
      const int valueLeft = std::max(above.left(), place.Value.left());
      if (under + 1 == columns.size() && valueLeft + above.width() <= contentRight &&
          valueLeft + place.Value.width() <= contentRight) {
        above.moveLeft(valueLeft);
        place.Value.moveLeft(valueLeft);
      }
    }
    if (rowIndex == 0) {
      columns.push_back({place.Caption.left(), place.Value.left()});
    }
    rowEnd = place.Right();
    result.Place[static_cast<std::size_t>(2 * pair)] = place.Caption;
    result.Place[static_cast<std::size_t>(2 * pair + 1)] = place.Value;
  }
  result.PairRows = rowIndex + 1;

  // The status line beside the button, the progress bar along the bottom.
  const int pairsBottom = firstTop + rowIndex * rowPitch + row.Height;
  const int buttonTop = std::max(DesignedButtonTop, pairsBottom + RowGap);
  const int buttonWidth = std::max(DesignedButtonWidth, m.Button.width());
  const int buttonHeight = std::max(DesignedButtonHeight, m.Button.height());
  const int barLeft = std::max(BarInset, m.Frame.left());
  // The button reaches one column right of the bar, still inside the frame.
  const int barEnd = std::min(width - BarInset, contentRight - 1);
  const int buttonLeft = barEnd + 1 - buttonWidth;
  const int statusWidth = std::max(buttonLeft - StatusGap - barLeft, 0);
  const int statusTop = buttonTop + StatusBelowButtonTop;
  const int statusHeight =
      std::max(DesignedStatusHeight, m.StatusHeight ? m.StatusHeight(statusWidth) : 0);
  const int barTop = std::max(statusTop + statusHeight, buttonTop + buttonHeight) + BarGap;
  result.Place[pcButton] = QRect(buttonLeft, buttonTop, buttonWidth, buttonHeight);
  result.Place[pcStatus] = QRect(barLeft, statusTop, statusWidth, statusHeight);
  result.Place[pcProgressBar] = QRect(barLeft, barTop, std::max(barEnd - barLeft, 0), BarHeight);
  result.Height = barTop + BarHeight + std::max(BarInset, m.Frame.bottom());
  return result;
}

int PanelMinimumWidth(const TPanelMetrics& m) {
  const int left = FirstColumnLeft(m);
  const int firstValue = std::max(SerialDesign.ValueLeft, left + m.CaptionWidth[0] + CaptionGap);
  int widest = 0;
  for (std::size_t pair = 0; pair < PanelPairCount; ++pair) {
    const int valueLeft = std::max(firstValue, left + m.CaptionWidth[pair] + CaptionGap);
    widest = std::max({widest, left + m.CaptionWidth[pair], valueLeft + m.ValueWidth[pair]});
  }
  // The status line keeps at least the button's width beside the button.
  const int buttonWidth = std::max(DesignedButtonWidth, m.Button.width());
  const int buttonRow = std::max(BarInset, m.Frame.left()) + 2 * buttonWidth + StatusGap;
  return std::max(widest, buttonRow) + std::max(BarInset, m.Frame.right() + 1);
}
