// SPDX-License-Identifier: Apache-2.0
// The event log's view and the pieces of a log line: the device column and
// the colour of each tone.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/LogFilter.h"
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
//
// A filter (the context menu, or the toggle in the view's top right corner)
// chooses which lines show: all, all but the "Part N of M" lines, or one
// device's. What each line is about is kept with it, so filtering reads no
// text. The rows of the view are the lines the filter shows; selection and
// copying work on rows.
class QLineEdit;
class QMenu;
class QToolButton;

class TLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Appends `text` (UTF-8) as a new last line in the tone's colour; a line
  // break inside it starts another line of the view in the same tone and
  // about the same. The user's selection stays as it was.
  void AppendLine(std::string_view text, LogTone tone, const TLogLineAbout& about = {});

  // Which lines show. A new filter keeps the view at its end while it
  // follows the end, and otherwise at the line it showed at its top (or the
  // next one shown).
  const TLogFilter& Filter() const { return FFilter; }
  void SetFilter(const TLogFilter& filter);
  // Shows all lines, or the last other filter chosen (at first: without the
  // part lines); what the toggle does when clicked.
  void ToggleFilter();
  QToolButton* FilterButton() const { return FilterToggle; }
  // Shows the toggle's texts in CurrentLanguage, once the window's language
  // is known.
  void ShowFilterTexts() { ShowFilterState(); }
  // The lines the filter shows, first to last.
  int RowCount() const;
  int RowLine(int row) const { return FFilter.ShowsAll() ? row : static_cast<int>(Shown[row]); }
  // The names of the devices the log's lines are about, as they appeared.
  const std::vector<std::string>& DeviceNames() const { return Lines.DeviceNames(); }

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

  // Where a line is in the viewport (it may lie outside it); a null
  // rectangle for a line the filter hides.
  QRect LineRect(int line) const;

  // The first and the last selected line, or -1 for both when none is
  // selected.
  int SelectionFirst() const;
  int SelectionLast() const;
  // The selected rows' lines joined by line breaks; empty when none is
  // selected.
  QString SelectedText() const;
  // The rows in view, top down, joined by line breaks: what assistive
  // technology reads as the view's value.
  QString TextInView() const;

  // Each row shows the time its line came, before its text (off at first);
  // the texts, as copied and as read, stay as they were.
  bool ShowsTimes() const { return FShowTimes; }
  void SetShowTimes(bool show);
  // The text a row shows: the line's, after its time while times show.
  QString ShownText(int line) const;
  // The search box (Ctrl+F): Enter finds the next row holding its text
  // (any letter case) after the caret, from the top again after the last,
  // and selects it; Esc closes it.
  QLineEdit* FindBox() const { return FFindBox; }
  void ShowFindBox();
  // The next row from the caret on whose text holds `text`; -1 when none.
  // The row is selected and scrolled into view.
  int FindNext(const QString& text);
  // Empties the view: the lines so far go from it (the daily log file keeps
  // them); the filter stays.
  void ClearView();

 public slots:
  void copy() const;
  void selectAll();

 signals:
  void filterChanged();
  // "Open log folder" was chosen in the context menu.
  void openLogFolderRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AppendRow(std::string_view text, LogTone tone, const TLogLineAbout& about);
  void UpdateFontMetrics();
  void UpdateScrollBars();
  // The row under a viewport position, clamped to the rows there are.
  int RowAt(int y) const;
  QRect RowRect(int row) const;
  // The first row that shows `line` or a later line; RowCount() if none.
  int RowAtOrAfter(int line) const;
  int FullyVisibleLines() const;
  void MoveCaret(int row, bool extend);
  void Scrolled(int value);
  void PlaceNewestButton();
  void CreateFindBox();
  void PlaceFindBox();
  int TimeWidth();

  int SelectionRowFirst() const;
  int SelectionRowLast() const;

  // The filter.
  void CreateFilterButton();
  bool Shows(std::size_t line) const;
  void CollectShownLines();
  void ShowFilterState();
  void PlaceFilterButton();
  // The filter's choices, checked as they stand; `pointedLine` (or -1) is
  // the line the menu was opened on, whose device is offered first.
  void AddFilterActions(QMenu& menu, int pointedLine);

  TLogLines Lines;
  TLogFilter FFilter;
  TLogFilter LastOtherFilter{TLogFilterMode::WithoutPartLines, {}};
  std::uint32_t FilterDevice = 0;    // the filter's device among the lines', 0: none yet
  std::vector<std::uint32_t> Shown;  // the lines shown, while the filter hides any
  QToolButton* FilterToggle;
  TLogLineLayout Layout;  // the font, and tab stops just past the device column
  // The shaped lines last painted, by line: appending scrolls by a line, and
  // the lines still in view need not be shaped again.
  std::map<int, std::unique_ptr<QTextLayout>> Painted;
  int LineHeight = 1;
  int WidestLine = 0;  // pixels
  int Anchor = -1;     // the selection: rows from Anchor to Caret
  int Caret = -1;
  bool FollowEnd = true;
  QToolButton* Newest;
  // When each line came, milliseconds since the epoch, by line.
  std::deque<qint64> Stamps;
  bool FShowTimes = false;
  QLineEdit* FFindBox = nullptr;
};
