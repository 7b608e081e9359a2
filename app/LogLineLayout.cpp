// SPDX-License-Identifier: Apache-2.0
#include "app/LogLineLayout.h"

#include <cmath>

namespace {

// Latin, Greek and Cyrillic: what log lines are written in. A line with other
// characters is shaped to be measured.
constexpr char16_t CachedCodes = 0x0530;

}  // namespace

TLogLineLayout::TLogLineLayout() : Metrics(Font) {
  Option.setWrapMode(QTextOption::NoWrap);
}

void TLogLineLayout::SetFont(const QFont& font, qreal tabStopDistance) {
  Font = font;
  Metrics = QFontMetricsF(font);
  Option.setTabStopDistance(tabStopDistance);
  Advances.assign(CachedCodes, -1);
}

void TLogLineLayout::LayOut(QTextLayout& layout, const QString& text) const {
  layout.setText(text);
  layout.setFont(Font);
  layout.setTextOption(Option);
  layout.setCacheEnabled(true);  // shaped once, for laying out and drawing
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

int TLogLineLayout::Width(const QString& text) {
  const qreal tabStop = Option.tabStopDistance();
  qreal x = 0;
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code == u'\t') {
      // The next stop strictly to the right, as the text layout places tabs.
      x = (std::floor(x / tabStop) + 1) * tabStop;
    } else if (code < CachedCodes) {
      qreal& advance = Advances[code];
      if (advance < 0) {
        advance = Metrics.horizontalAdvance(c);
      }
      x += advance;
    } else {
      QTextLayout layout;
      LayOut(layout, text);
      return static_cast<int>(std::ceil(layout.maximumWidth()));
    }
  }
  return static_cast<int>(std::ceil(x));
}
