// SPDX-License-Identifier: Apache-2.0
// The main window's way into the update history: the History button and
// Ctrl+H, and the one call that others use to open it for a device.
#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "app/EventLog.h"
#include "app/HistoryMessages.h"
#include "app/HistoryWindow.h"
#include "app/MainForm.h"
#include "history/HistoryOptions.h"
#include "history/UpdateHistory.h"

namespace {

// The button sits in the file box's caption band, which holds nothing at its
// right, this far in from the box's right edge; at least this wide.
constexpr int HistoryButtonRightGap = 8;
constexpr int HistoryButtonMinimumWidth = 75;

}  // namespace

void TMainForm::CreateHistoryButton() {
  // A control of the window's own, over the box's caption band: the box's
  // rows keep their designed places.
  btnHistory =
      new QPushButton(QString::fromUtf8(MessageText(LanguageRussian, msgHistoryButton)), this);
  btnHistory->setObjectName(QStringLiteral("btnHistory"));
  btnHistory->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_H).toString(QKeySequence::NativeText));
  setTabOrder(cbStartApp, btnHistory);
  setTabOrder(btnHistory, reLog);
  connect(btnHistory, &QPushButton::clicked, this, [this] { ShowHistory(); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
  shortcut->setObjectName(QStringLiteral("scHistory"));
  connect(shortcut, &QShortcut::activated, this, [this] { ShowHistory(); });
}

void TMainForm::PlaceHistoryButton() {
  const QRect box = gbFile->geometry();
  const int band = gbFile->contentsRect().top();
  const QSize wanted = btnHistory->sizeHint();
  const int height = std::clamp(band - 2, 0, wanted.height());
  const int width = std::max(wanted.width(), HistoryButtonMinimumWidth);
  btnHistory->setGeometry(box.right() - HistoryButtonRightGap - width + 1,
                          box.y() + (band - height) / 2, width, height);
  btnHistory->raise();
}

void TMainForm::ShowHistory(const QString& serialFilter) {
  if (FHistoryWindow == nullptr) {
    // The options the running history uses; before FormShow, the settings'.
    FHistoryWindow = new THistoryWindow(
        FHistory != nullptr ? FHistory->Options() : ReadHistoryOptions(FPaths), this);
    // It closes with the main window and never keeps the program running.
    FHistoryWindow->setAttribute(Qt::WA_QuitOnClose, false);
  } else {
    FHistoryWindow->Refresh();
  }
  FHistoryWindow->SetSerialFilter(serialFilter);
  FHistoryWindow->show();
  FHistoryWindow->raise();
  FHistoryWindow->activateWindow();
}
