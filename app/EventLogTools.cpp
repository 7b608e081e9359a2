// SPDX-License-Identifier: Apache-2.0
// What a bench does with a long log: the time of each line, finding a text
// (Ctrl+F) and emptying the view while the daily file keeps everything.
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "app/EventLog.h"
#include "app/WindowTexts.h"

namespace {

constexpr int FindBoxGap = 4;  // from the viewport's top left corner
constexpr int FindBoxWidth = 220;
const QString TimeFormat = QStringLiteral("HH:mm:ss");
const QString TimeGap = QStringLiteral("  ");

// Esc in the search box closes it; the keys it does not use go to the log.
class TFindKeys : public QObject {
 public:
  explicit TFindKeys(TLogView* view) : QObject(view), View(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      static_cast<QWidget*>(watched)->hide();
      View->setFocus(Qt::OtherFocusReason);
      return true;
    }
    return false;
  }

 private:
  TLogView* View;
};

}  // namespace

void TLogView::SetShowTimes(bool show) {
  if (show == FShowTimes) {
    return;
  }
  FShowTimes = show;
  Painted.clear();
  UpdateScrollBars();
  viewport()->update();
}

QString TLogView::ShownText(int line) const {
  if (!FShowTimes || line < 0 || static_cast<std::size_t>(line) >= Stamps.size()) {
    return LineText(line);
  }
  return QDateTime::fromMSecsSinceEpoch(Stamps[static_cast<std::size_t>(line)])
             .toString(TimeFormat) +
         TimeGap + LineText(line);
}

int TLogView::TimeWidth() {
  return FShowTimes ? Layout.Width(QStringLiteral("00:00:00") + TimeGap) : 0;
}

void TLogView::CreateFindBox() {
  FFindBox = new QLineEdit(this);
  FFindBox->setObjectName(QStringLiteral("LogFindBox"));
  FFindBox->setClearButtonEnabled(true);
  FFindBox->installEventFilter(new TFindKeys(this));
  FFindBox->hide();
  connect(FFindBox, &QLineEdit::returnPressed, this, [this] { FindNext(FFindBox->text()); });
}

void TLogView::PlaceFindBox() {
  const QRect area = viewport()->geometry();
  const int width = std::min(FindBoxWidth, std::max(area.width() - 2 * FindBoxGap, 0));
  FFindBox->setGeometry(area.left() + FindBoxGap, area.top() + FindBoxGap, width,
                        FFindBox->sizeHint().height());
  FFindBox->raise();
}

void TLogView::ShowFindBox() {
  const QString name = QString::fromUtf8(MessageText(CurrentLanguage, MsgLogFind));
  FFindBox->setPlaceholderText(name);
  FFindBox->setAccessibleName(name);
  PlaceFindBox();
  FFindBox->show();
  FFindBox->setFocus(Qt::ShortcutFocusReason);
  FFindBox->selectAll();
}

int TLogView::FindNext(const QString& text) {
  const int rows = RowCount();
  if (text.isEmpty() || rows == 0) {
    return -1;
  }
  const int start = Caret >= 0 ? Caret + 1 : verticalScrollBar()->value();
  for (int step = 0; step < rows; ++step) {
    const int row = (start + step) % rows;
    if (LineText(RowLine(row)).contains(text, Qt::CaseInsensitive)) {
      Anchor = -1;
      MoveCaret(row, false);
      return row;
    }
  }
  return -1;
}

void TLogView::ClearView() {
  Lines = TLogLines();
  Stamps.clear();
  Painted.clear();
  WidestLine = 0;
  Anchor = -1;
  Caret = -1;
  FollowEnd = true;
  // The filter's device is learnt again when its lines come.
  CollectShownLines();
  UpdateScrollBars();
  Newest->hide();
  viewport()->update();
}
