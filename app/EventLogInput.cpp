// SPDX-License-Identifier: Apache-2.0
// The user's side of the log view: selecting whole lines with the mouse and
// the keyboard, and copying them as plain text.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/EventLog.h"
#include "app/WindowMessages.h"
#include "app/WindowTexts.h"

namespace {

// The context menu's texts; the catalogue has none for them.
constexpr const char* CopyText[2] = {"Копировать", "Copy"};
constexpr const char* SelectAllText[2] = {"Выделить все", "Select All"};

// Every language other than LanguageRussian gets the English text.
QString MenuText(const char* const (&texts)[2]) {
  return QString::fromUtf8(texts[CurrentLanguage == LanguageRussian ? 0 : 1]);
}

}  // namespace

// Anchor is where the selection began and Caret the end that moves, so either may be the smaller:
// Anchor 7 and Caret 3 select rows 3 to 7.
int TLogView::SelectionRowFirst() const {
  return Anchor < 0 ? -1 : std::min(Anchor, Caret);
}

int TLogView::SelectionRowLast() const {
  return Anchor < 0 ? -1 : std::max(Anchor, Caret);
}

int TLogView::SelectionFirst() const {
  return Anchor < 0 ? -1 : RowLine(SelectionRowFirst());
}

int TLogView::SelectionLast() const {
  return Anchor < 0 ? -1 : RowLine(SelectionRowLast());
}

// The clamp lets callers pass rows beyond either end, as Home and End do.
void TLogView::MoveCaret(int row, bool extend) {
  if (RowCount() == 0) {
    return;
  }
  Caret = std::clamp(row, 0, RowCount() - 1);
  // A plain move shrinks the selection to the caret's row; an extending one keeps the anchor, if
  // there is one.
  if (!extend || Anchor < 0) {
    Anchor = Caret;
  }
  QScrollBar* bar = verticalScrollBar();
  if (Caret < bar->value()) {
    bar->setValue(Caret);
  } else if (Caret >= bar->value() + FullyVisibleLines()) {
    // Scrolls just far enough to make the caret's row the last whole one: with 10 rows in view and
    // the caret on 25, the top becomes 16.
    bar->setValue(Caret - FullyVisibleLines() + 1);
  }
  viewport()->update();
}

QString TLogView::SelectedText() const {
  QString text;
  // Without a selection both bounds are -1, and only the test row >= 0 keeps the loop from running
  // once with row -1.
  for (int row = SelectionRowFirst(); row >= 0 && row <= SelectionRowLast(); ++row) {
    if (row > SelectionRowFirst()) {
      text += QLatin1Char('\n');
    }
    text += LineText(RowLine(row));
  }
  return text;
}

void TLogView::copy() const {
  // Without a selection the clipboard keeps what it holds.
  if (Anchor >= 0) {
    QGuiApplication::clipboard()->setText(SelectedText());
  }
}

void TLogView::selectAll() {
  if (RowCount() > 0) {
    // Set directly, since MoveCaret would scroll the view to the last row.
    Anchor = 0;
    Caret = RowCount() - 1;
    viewport()->update();
  }
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  if (event->matches(QKeySequence::Find)) {
    ShowFindBox();
    return;
  }
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  const int page = FullyVisibleLines();
  // With a selection the keys move its caret line; without one they scroll.
  const auto move = [&](int lines, QAbstractSlider::SliderAction scroll) {
    if (Caret >= 0) {
      MoveCaret(Caret + lines, extend);
    } else {
      verticalScrollBar()->triggerAction(scroll);
    }
  };
  switch (event->key()) {
    case Qt::Key_Up:
      move(-1, QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      move(1, QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_PageUp:
      move(-page, QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      move(page, QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_Home:
      // The target is below zero from whatever row the caret is on, and MoveCaret clamps it to 0:
      // from row 3 of 10 it is -7.
      move(-RowCount(), QAbstractSlider::SliderToMinimum);
      break;
    case Qt::Key_End:
      if (Caret >= 0) {
        MoveCaret(RowCount(), extend);
      }
      // Needed after MoveCaret too: it makes the view follow new lines again even when the scroll
      // bar was already at its end.
      ShowNewest();
      break;
    case Qt::Key_Left:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Right:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    default:
      // Returns before accept(), so the base class decides what becomes of other keys.
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TLogView::mousePressEvent(QMouseEvent* event) {
  if (RowCount() == 0) {
    return;
  }
  const int row = RowAt(event->position().toPoint().y());
  // A right click inside the selection leaves it alone, so that Copy still takes all its rows; one
  // outside selects the row clicked.
  if (event->button() == Qt::LeftButton) {
    MoveCaret(row, (event->modifiers() & Qt::ShiftModifier) != 0);
  } else if (event->button() == Qt::RightButton &&
             (row < SelectionRowFirst() || row > SelectionRowLast())) {
    // The context menu acts on the line under the pointer.
    MoveCaret(row, false);
  }
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
  // Dragging past the top or the bottom scrolls the view along.
  if ((event->buttons() & Qt::LeftButton) != 0 && Anchor >= 0) {
    // Beyond the viewport's edges RowAt gives rows out of view, which MoveCaret scrolls in while
    // the anchor stays.
    MoveCaret(RowAt(event->position().toPoint().y()), true);
  }
}

void TLogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(MenuText(CopyText), this, &TLogView::copy);
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(Anchor >= 0);
  QAction* selectAllAction = menu.addAction(MenuText(SelectAllText), this, &TLogView::selectAll);
  selectAllAction->setShortcut(QKeySequence::SelectAll);
  selectAllAction->setEnabled(RowCount() > 0);
  QAction* find = menu.addAction(QString::fromUtf8(MessageText(CurrentLanguage, MsgLogFind)), this,
                                 &TLogView::ShowFindBox);
  find->setShortcut(QKeySequence::Find);
  QAction* times = menu.addAction(QString::fromUtf8(MessageText(CurrentLanguage, MsgLogShowTimes)));
  times->setCheckable(true);
  times->setChecked(FShowTimes);
  // Connected after setChecked, so that showing the current state does not call SetShowTimes.
  connect(times, &QAction::toggled, this, &TLogView::SetShowTimes);
  menu.addAction(QString::fromUtf8(MessageText(CurrentLanguage, MsgLogClearView)), this,
                 &TLogView::ClearView);
  menu.addSeparator();
  // The caret stands for the line clicked, as a right press outside the selection moves it there;
  // -1 offers no device at the top.
  AddFilterActions(menu, Caret >= 0 ? RowLine(Caret) : -1);
  menu.addSeparator();
  menu.addAction(QString::fromUtf8(MessageText(CurrentLanguage, msgOpenLogFolder)), this,
                 &TLogView::openLogFolderRequested);
  // exec returns once the menu has closed, so the menu on the stack outlives its use.
  menu.exec(event->globalPos());
}
