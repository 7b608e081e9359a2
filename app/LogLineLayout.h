// SPDX-License-Identifier: Apache-2.0
// How a line of the log view is laid out: one font, no wrapping, tab stops at
// a fixed distance. Shaping a line costs more than everything else about an
// appended line, so a line's width for the horizontal scroll range is the sum
// of its characters' cached advances instead: shaping (kerning above all)
// narrows a line by a pixel or two at most, so the range may reach a little
// past the widest line but never falls short of it.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <vector>

class TLogLineLayout {
 public:
  TLogLineLayout();

  void SetFont(const QFont& font, qreal tabStopDistance);

  // Lays `text` out as one line, ready to be drawn.
  void LayOut(QTextLayout& layout, const QString& text) const;
  // The width of `text` in pixels, rounded up.
  int Width(const QString& text);

 private:
  QFont Font;
  QFontMetricsF Metrics;
  QTextOption Option;
  std::vector<qreal> Advances;  // by UTF-16 code; negative: not known yet
};
