// The event log's view and the pieces of a log line: the device column and
// the colour of each tone.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/LogLineLayout.h"
#include "app/LogLines.h"
#include "messages/Language.h"

// Colour of a log line: black for ltNormal (and any unknown tone), red for
// ltError, green (0,128,0) for ltSuccess.
QColor LogToneColour(LogTone tone);

// The log view: read-only plain text, one line per row. A line keeps only its
// text and its tone; the colour is chosen when the line is painted, so a line
// costs little more than its text however long the log grows, and the text is
// shown exactly as it is. Nothing is ever removed. The user selects whole
// lines with the mouse or the keyboard and copies them (Ctrl+C or the context
// menu) as plain text.
class QToolButton;

class TLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Appends `text` (UTF-8) as a new last line in the tone's colour; a line
  // break inside it starts another line of the view in the same tone. The
  // user's selection stays as it was.
  void AppendLine(std::string_view text, LogTone tone);

  // While the view shows its end it keeps showing it, whole, as lines come
  // and as the view is resized; once the user scrolls up it stays where they
  // put it, and End or the "newest" button in its corner brings it back.
  bool FollowsEnd() const { return FollowEnd; }
  QToolButton* NewestButton() const { return Newest; }
  void ShowNewest();

  // Lines of the view, each line's text and tone.
  int LineCount() const { return static_cast<int>(Lines.Count()); }
  QString LineText(int line) const;
  LogTone LineTone(int line) const { return Lines.Tone(static_cast<std::size_t>(line)); }

  // Where a line is in the viewport (it may lie outside it).
  QRect LineRect(int line) const;

  // The selected lines, first to last, or -1 for both when none is selected.
  int SelectionFirst() const;
  int SelectionLast() const;
  // The selected lines joined by line breaks; empty when none is selected.
  QString SelectedText() const;

 public slots:
  void copy() const;
  void selectAll();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AppendRow(std::string_view text, LogTone tone);
  void UpdateFontMetrics();
  void UpdateScrollBars();
  // The line under a viewport position, clamped to the lines there are.
  int LineAt(int y) const;
  int FullyVisibleLines() const;
  void MoveCaret(int line, bool extend);
  void Scrolled(int value);
  void PlaceNewestButton();

  TLogLines Lines;
  TLogLineLayout Layout;  // the font, and tab stops just past the device column
  // The shaped lines last painted: appending scrolls by a line, and the lines
  // still in view need not be shaped again.
  std::map<int, std::unique_ptr<QTextLayout>> Painted;
  int LineHeight = 1;
  int WidestLine = 0;  // pixels
  int Anchor = -1;     // the selection: lines from Anchor to Caret
  int Caret = -1;
  bool FollowEnd = true;
  QToolButton* Newest;
};
