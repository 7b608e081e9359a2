// The main window's way into the update history: the History button and
// Ctrl+H, and the one call that others use to open it for a device.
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

// In the file box's title band, at its right edge, at the box's design width.
constexpr QRect HistoryButtonPlace(573, 6, 75, 22);

}  // namespace

void TMainForm::CreateHistoryButton() {
  btnHistory =
      new QPushButton(QString::fromUtf8(MessageText(LanguageRussian, msgHistoryButton)), gbFile);
  btnHistory->setObjectName(QStringLiteral("btnHistory"));
  btnHistory->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_H).toString(QKeySequence::NativeText));
  FFileAnchors.Add(btnHistory, HistoryButtonPlace, TAnchorSet::akRight, false);
  setTabOrder(cbStartApp, btnHistory);
  setTabOrder(btnHistory, reLog);
  connect(btnHistory, &QPushButton::clicked, this, [this] { ShowHistory(); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
  shortcut->setObjectName(QStringLiteral("scHistory"));
  connect(shortcut, &QShortcut::activated, this, [this] { ShowHistory(); });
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
