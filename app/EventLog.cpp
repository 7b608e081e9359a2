#include "app/EventLog.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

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

std::string DeviceColumn(std::int32_t deviceNumber) {
  return deviceNumber != 0 ? FormatMessage(3, deviceNumber) : FormatMessage(4);
}

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(0);  // the log is never trimmed
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Keep the colours of the lines when the view has focus or is disabled.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  UpdateTabStops();
}

void TLogView::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateTabStops();
  }
}

void TLogView::UpdateTabStops() {
  // One tab stop just past the widest device column, so that the messages of
  // all devices start in one column.
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int language : {LanguageRussian, LanguageEnglish}) {
    for (const std::string& column :
         {FormatText(MessageText(language, 3), 8888888), std::string(MessageText(language, 4))}) {
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(column).trimmed()));
    }
  }
  setTabStopDistance(widest + 3 * metrics.horizontalAdvance(QLatin1Char('0')));
}

void TLogView::AppendLine(const QString& text, const QColor& colour) {
  QScrollBar* bar = verticalScrollBar();
  const bool followEnd = bar->value() >= bar->maximum();

  // A cursor of our own: the user's selection and caret are not moved.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(colour);
  if (Lines > 0) {
    cursor.insertBlock(QTextBlockFormat(), format);
  }
  // A line break inside the text starts a new line of the view, in the same
  // colour, as the rich-text view showed it.
  cursor.insertText(text, format);
  ++Lines;

  if (followEnd) {
    bar->setValue(bar->maximum());
  } else {
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
}
