// SPDX-License-Identifier: Apache-2.0
#include "app/HistoryDateBox.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

bool IsDateCharacter(const QString& text) {
  return text.size() == 1 && (text.at(0).isDigit() || text.at(0) == QLatin1Char('-'));
}

}  // namespace

void THistoryDateBox::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  QLineEdit* line = lineEdit();
  if (!Typing && !text.isEmpty() && text.at(0).isDigit() &&
      (date() == minimumDate() || line->selectedText() == line->text())) {
    Typing = true;
    Typed.clear();
  }
  if (Typing) {
    if (IsDateCharacter(text) || event->key() == Qt::Key_Backspace) {
      if (event->key() == Qt::Key_Backspace) {
        Typed.chop(1);
      } else {
        Typed += text;
      }
      line->setText(Typed);
      event->accept();
      return;
    }
    TakeTypedText();
  }
  QDateEdit::keyPressEvent(event);
}

void THistoryDateBox::focusOutEvent(QFocusEvent* event) {
  if (Typing) {
    TakeTypedText();
  }
  QDateEdit::focusOutEvent(event);
}

void THistoryDateBox::TakeTypedText() {
  Typing = false;
  QDate typed = QDate::fromString(Typed, QStringLiteral("yyyy-M-d"));
  if (!typed.isValid()) {
    typed = QDate::fromString(Typed, QStringLiteral("yyyyMMdd"));
  }
  // The box reads its text on Enter or when it loses focus, and says that
  // its date changed once, as it does for a date edited part by part.
  if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate()) {
    lineEdit()->setText(typed.toString(displayFormat()));
  } else {
    lineEdit()->setText(date() == minimumDate() && !specialValueText().isEmpty()
                            ? specialValueText()
                            : textFromDateTime(dateTime()));
  }
}
