// SPDX-License-Identifier: Apache-2.0
// A tile at the size it asks for holds its texts whole in every state, gone
// or not, in both languages, with the longest percentage; a failed tile is
// marked in red where a waiting one is not.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>

#include "OverviewSupport.h"
#include "devices/DeviceTile.h"
#include "messages/Language.h"

namespace {

// Passes when the text, measured in the font it is drawn with, is no wider or taller than its
// rectangle and the rectangle lies inside the tile. An empty text returns early, so its rectangle
// may be anything.
void ExpectWhole(const QFont& font, const QString& text, const QRect& rect, const QRect& tile) {
  SCOPED_TRACE("\"" + text.toStdString() + "\"");
  if (text.isEmpty()) {
    return;
  }
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), rect.width());
  EXPECT_LE(QFontMetrics(font).height(), rect.height());
  EXPECT_TRUE(tile.contains(rect));
}

// The parameter is the language. Message lookups depend on the global CurrentLanguage, so the
// value found at the start is put back afterwards and tests run later in the same process are not
// affected.
class TileTexts : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Saved = CurrentLanguage;
    CurrentLanguage = GetParam();
  }
  void TearDown() override { CurrentLanguage = Saved; }

 private:
  int Saved = 0;
};

TEST_P(TileTexts, FitAtTheSizeTheTileAsksForInEveryState) {
  for (const QString& caption : {QStringLiteral("4100001"), QStringLiteral("FT-A1")}) {
    TDeviceTile tile(caption, caption, 4100001);
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels rather than points keeps the measured widths independent of the screen's
    // resolution.
    font.setPixelSize(11);
    tile.setFont(font);
    tile.resize(tile.sizeHint());
    // Taken before any state is set, so each combination below is held against the same size.
    const QSize asked = tile.size();
    for (const bool departed : {false, true}) {
      for (const TTileState state : AllTileStates) {
        SCOPED_TRACE(caption.toStdString() + ", state " + std::to_string(static_cast<int>(state)) +
                     (departed ? ", gone" : ""));
        tile.SetState(state);
        // Three digits and the sign, "100%", are the widest text the percentage has to hold.
        tile.SetPercent(100);
        tile.SetDeparted(departed);
        // What the tile shows changes nothing of the room it asks for.
        EXPECT_EQ(tile.sizeHint(), asked);
        // The mark is measured in an italic copy of the tile's font, the caption and state in
        // fonts the tile hands out.
        QFont italic(tile.font());
        italic.setItalic(true);
        ExpectWhole(tile.CaptionFont(), tile.Caption(), tile.CaptionRect(), tile.rect());
        ExpectWhole(italic, tile.MarkText(), tile.MarkRect(), tile.rect());
        ExpectWhole(tile.StateFont(), tile.StateText(), tile.StateRect(), tile.rect());
        ExpectWhole(tile.StateFont(), tile.PercentText(), tile.PercentRect(), tile.rect());
        EXPECT_FALSE(tile.CaptionRect().intersects(tile.MarkRect()));
        EXPECT_FALSE(tile.StateRect().intersects(tile.PercentRect()));
        // ExpectWhole lets an empty text through, so this is what catches a gone tile without its
        // mark.
        EXPECT_EQ(tile.MarkText().isEmpty(), !departed);
        EXPECT_EQ(tile.StateText().toStdString(), MessageText(GetParam(), TileStateMessage(state)));
      }
    }
  }
}

TEST_P(TileTexts, AFailureIsMarkedInRed) {
  TDeviceTile tile(QStringLiteral("2201"), QStringLiteral("2201"), 2201);
  tile.resize(tile.sizeHint());
  tile.SetState(TTileState::Waiting);
  // With no strong red while waiting, whatever is counted after the next state change comes from
  // the failure.
  EXPECT_EQ(StrongRedPixels(tile.grab().toImage()), 0);
  // The bound is twice width plus height: a tile of 100 by 40 would need 280 red pixels. A frame
  // one pixel thick has four fewer, as the corners are shared, so it alone would not reach it.
  tile.SetState(TTileState::Failed);
  // At the least the frame all round.
  EXPECT_GE(StrongRedPixels(tile.grab().toImage()), 2 * (tile.width() + tile.height()));
  EXPECT_EQ(tile.PercentText(), QString()) << "nothing written, no percentage";
  tile.SetPercent(37);
  EXPECT_EQ(tile.PercentText(), QStringLiteral("37%"));
}

INSTANTIATE_TEST_SUITE_P(Languages, TileTexts, ::testing::Values(LanguageRussian, LanguageEnglish),
                         [](const auto& info) {
                           return info.param == LanguageRussian ? std::string("Russian")
                                                                : std::string("English");
                         });

}  // namespace
