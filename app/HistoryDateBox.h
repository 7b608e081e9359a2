// SPDX-License-Identifier: Apache-2.0
// A date box of the History window's filter that takes a whole date typed at
// once, "2026-12-01" or "20261201", over "any date" or over a date selected
// whole; the toolkit's own box edits one part of a date at a time and turns
// such typing into a mix of the old text and the new. Typing into one part of
// a shown date still works as the toolkit's box does. The typed date counts
// on Enter or when the box loses focus; a text that is no date leaves the box
// as it was.
#pragma once

#include <QDateEdit>
#include <QString>

class THistoryDateBox : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void TakeTypedText();

  bool Typing = false;
  QString Typed;
};
