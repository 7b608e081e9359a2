// SPDX-License-Identifier: Apache-2.0
#include "app/EventLog.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>

#include "app/LogAccessible.h"
#include "app/WindowMessages.h"

namespace {

// Space between the frame and the text, as a text document leaves it.
constexpr int Margin = 4;

}  // namespace

QColor LogToneColour(LogTone tone) {
  switch (tone) {
    case ltError:
      return QColor(255, 0, 0);
    case ltSuccess:
      return QColor(0, 128, 0);
    default:
      return QColor(0, 0, 0);
  }
}

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  InstallLogAccessibility();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Newest = new QToolButton(this);
  Newest->setObjectName(QStringLiteral("NewestButton"));
  Newest->setArrowType(Qt::DownArrow);
  Newest->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Newest->setFocusPolicy(Qt::NoFocus);  // End does the same from the keyboard
  Newest->setAutoRaise(false);
  Newest->hide();
  connect(Newest, &QToolButton::clicked, this, &TLogView::ShowNewest);
  CreateFilterButton();
  CreateFindBox();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TLogView::Scrolled);
  UpdateFontMetrics();
}

void TLogView::Scrolled(int value) {
  FollowEnd = value >= verticalScrollBar()->maximum();
  // Appending moves the view at every line: the button changes only when
  // following starts or ends.
  if (Newest->isHidden() != FollowEnd) {
    Newest->setVisible(!FollowEnd);
    PlaceNewestButton();
  }
}

void TLogView::ShowNewest() {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
  Scrolled(bar->value());  // also when it was there already
}

void TLogView::PlaceNewestButton() {
  Newest->setText(QString::fromUtf8(MessageText(CurrentLanguage, msgNewestLogLines)));
  Newest->adjustSize();
  // The viewport's bottom-right corner, clear of the scroll bars.
  const QRect area = viewport()->geometry();
  const int gap = Margin;
  Newest->move(std::max(area.right() + 1 - gap - Newest->width(), area.left()),
               std::max(area.bottom() + 1 - gap - Newest->height(), area.top()));
  Newest->raise();
}

QString TLogView::LineText(int line) const {
  const std::string_view text = Lines.Text(static_cast<std::size_t>(line));
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TLogView::AppendLine(std::string_view text, LogTone tone, const TLogLineAbout& about) {
  // A line break inside the text starts a new line of the view, in the same
  // colour, as the rich-text view showed it.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    AppendRow(text.substr(start, end == std::string_view::npos ? end : end - start), tone, about);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  UpdateScrollBars();
  viewport()->update();
}

void TLogView::AppendRow(std::string_view text, LogTone tone, const TLogLineAbout& about) {
  Lines.Append(text, tone, about);
  Stamps.push_back(QDateTime::currentMSecsSinceEpoch());
  const std::size_t line = Lines.Count() - 1;
  WidestLine = std::max(WidestLine, Layout.Width(LineText(static_cast<int>(line))));
  if (FFilter.ShowsAll()) {
    return;
  }
  // The filter's device may first appear now.
  if (FilterDevice == 0 && FFilter.Mode == TLogFilterMode::OneDevice &&
      about.Device == FFilter.Device) {
    FilterDevice = Lines.Device(line);
  }
  if (Shows(line)) {
    Shown.push_back(static_cast<std::uint32_t>(line));
  }
}

void TLogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateFontMetrics();
  }
}

void TLogView::UpdateFontMetrics() {
  const QFontMetrics metrics(font());
  LineHeight = std::max(metrics.lineSpacing(), 1);
  // One tab stop just past the widest device column, so that the messages of
  // all devices start in one column.
  int widest = 0;
  for (int language : {LanguageRussian, LanguageEnglish}) {
    for (const std::string& column :
         {FormatText(MessageText(language, 3), 8888888), std::string(MessageText(language, 4))}) {
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(column).trimmed()));
    }
  }
  Layout.SetFont(font(), widest + 3 * metrics.horizontalAdvance(QLatin1Char('0')));
  horizontalScrollBar()->setSingleStep(2 * metrics.averageCharWidth());
  Painted.clear();
  WidestLine = 0;
  for (int line = 0; line < LineCount(); ++line) {
    WidestLine = std::max(WidestLine, Layout.Width(LineText(line)));
  }
  UpdateScrollBars();
  viewport()->update();
}

QString TLogView::TextInView() const {
  QStringList rows;
  const int top = verticalScrollBar()->value();
  const int end = std::min(top + FullyVisibleLines() + 1, RowCount());
  for (int row = std::max(top, 0); row < end; ++row) {
    rows << LineText(RowLine(row));
  }
  return rows.join(QLatin1Char('\n'));
}

void TLogView::focusInEvent(QFocusEvent* event) {
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void TLogView::focusOutEvent(QFocusEvent* event) {
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

int TLogView::FullyVisibleLines() const {
  return std::max((viewport()->height() - Margin) / LineHeight, 1);
}

void TLogView::UpdateScrollBars() {
  // Taken before the range changes: a view at its end stays there.
  const bool follow = FollowEnd;
  const int rows = FullyVisibleLines();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(rows);
  vertical->setRange(0, std::max(RowCount() - rows, 0));
  if (follow) {
    vertical->setValue(vertical->maximum());
  } else {
    // A view that grew may have reached the end without moving.
    Scrolled(vertical->value());
  }
  const int width = viewport()->width();
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setPageStep(width);
  horizontal->setRange(0, std::max(WidestLine + TimeWidth() + 2 * Margin - width, 0));
}

// Also called when the viewport alone changes size, as when the horizontal
// scroll bar comes or goes.
void TLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (!Newest->isHidden()) {
    PlaceNewestButton();
  }
  PlaceFilterButton();
  PlaceFindBox();
}

QRect TLogView::RowRect(int row) const {
  return QRect(0, Margin + (row - verticalScrollBar()->value()) * LineHeight, viewport()->width(),
               LineHeight);
}

QRect TLogView::LineRect(int line) const {
  const int row = RowAtOrAfter(line);
  return row < RowCount() && RowLine(row) == line ? RowRect(row) : QRect();
}

int TLogView::RowAt(int y) const {
  const int offset = y - Margin;
  const int rows = offset >= 0 ? offset / LineHeight : (offset - LineHeight + 1) / LineHeight;
  return std::clamp(verticalScrollBar()->value() + rows, 0, std::max(RowCount() - 1, 0));
}

void TLogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int top = verticalScrollBar()->value();
  const int left = Margin - horizontalScrollBar()->value();
  const QPalette& colours = palette();
  for (int row = top + std::max((area.top() - Margin) / LineHeight, 0); row < RowCount(); ++row) {
    const QRect rect = RowRect(row);
    if (rect.top() > area.bottom()) {
      break;
    }
    const int line = RowLine(row);
    const bool selected = row >= SelectionRowFirst() && row <= SelectionRowLast();
    if (selected) {
      painter.fillRect(rect, colours.brush(QPalette::Highlight));
    }
    painter.setPen(selected ? colours.color(QPalette::HighlightedText)
                            : LogToneColour(LineTone(line)));
    std::unique_ptr<QTextLayout>& layout = Painted[line];
    if (!layout) {
      layout = std::make_unique<QTextLayout>();
      Layout.LayOut(*layout, ShownText(line));
    }
    layout->draw(&painter, QPointF(left, rect.top()));
  }
  if (hasFocus()) {
    // The keyboard is here: the view's edge in the highlight colour, and the
    // caret's row outlined.
    painter.setPen(colours.color(QPalette::Highlight));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    if (Caret >= 0 && Caret < RowCount()) {
      QPen dotted(colours.color(QPalette::Highlight));
      dotted.setStyle(Qt::DotLine);
      painter.setPen(dotted);
      painter.drawRect(RowRect(Caret).adjusted(0, 0, -1, -1));
    }
  }
  // Only what is in view is kept.
  if (RowCount() == 0) {
    Painted.clear();
    return;
  }
  const int firstLine = RowLine(std::min(top, RowCount() - 1));
  const int lastLine = RowLine(std::min(top + FullyVisibleLines(), RowCount() - 1));
  std::erase_if(Painted, [&](const auto& entry) {
    return entry.first < firstLine || entry.first > lastLine;
  });
}
