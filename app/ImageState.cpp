// SPDX-License-Identifier: Apache-2.0
// Whether the window has a firmware image ready to be written, and what it
// shows about that. An update re-reads the image from the source the window
// names, so an image counts as ready once a Read of that very source has
// succeeded: with the carried image, once it has loaded; with a file, while
// the file box still names the file last read without a fault. Until then
// the file box says so and the update buttons stay disabled, telling why.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/MainForm.h"
#include "app/WindowMessages.h"
#include "devices/DevicePanels.h"
#include "devices/PlainToolTip.h"
#include "history/ApprovalFetch.h"
#include "history/UpdateHistory.h"

void TMainForm::NoteImageRead(bool loaded) {
  FReadFile = loaded ? edFWFile->currentText() : QString();
  FImageRead = loaded;
  ShowImageState();
}

bool TMainForm::ImageRead() const {
  if (!FExternFirmware) {
    return FResourceLoaded;
  }
  return FImageRead && edFWFile->currentText() == FReadFile;
}

bool TMainForm::ImageReady() const {
  return FImageRefusal.isEmpty() && ImageRead();
}

void TMainForm::ShowImageState() {
  const bool ready = ImageReady();
  // A refused image is read, but not to be written: the buttons say why.
  const bool read = ImageRead();
  const QString reason = read && !FImageRefusal.isEmpty()
                             ? FImageRefusal
                             : QString::fromUtf8(MessageText(CurrentLanguage, msgLoadImageFirst));
  lblImageState->setToolTip(PlainToolTip(reason));
  lblImageState->setVisible(!ready);
  FPanels->SetUpdateBlocked(ready ? QString() : reason);
  PlaceImageState();
}

void TMainForm::StartImagePolicy() {
  FImagePolicy = ReadImagePolicy(FPaths);
  if (!FImagePolicy.RequireApproved || FHistory == nullptr) {
    return;
  }
  FApprovalsPending = true;
  FHistory->AskApprovals(this, [this](const TApprovalFetch& fetch) {
    FApprovalsPending = false;
    FApprovals = fetch.Knowledge;
    for (const auto& [tone, line] : fetch.Lines) {
      LogDeviceText(tone, 0, line);
    }
    // The image read while the list was asked is judged now.
    if (!FLastImageOrigin.Sha256.empty()) {
      JudgeImage();
      ShowImageState();
    }
  });
}

void TMainForm::JudgeImage() {
  if (FApprovalsPending) {
    FLastImageOrigin.Approved = false;
    FImageRefusal = QString::fromUtf8(MessageText(CurrentLanguage, msgApprovalsPending));
    return;
  }
  const TImageVerdict verdict =
      DecideImage(FImagePolicy, FApprovals, FLastImageOrigin.Source, FLastImageOrigin.Sha256);
  FLastImageOrigin.Approved = verdict.Approved;
  FImageRefusal = QString::fromStdString(verdict.Refusal);
  if (!verdict.Allowed) {
    LogDeviceText(ltError, verdict.Refusal);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The box's line edit passes Enter on to the box, which hands it back to
  // the line edit once more: taken here, it reads the file once.
  if (watched == edFWFile->lineEdit() && FileBoxDropFilter(event)) {
    return true;
  }
  if (watched == edFWFile && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      btnFwLoadClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::AutoWriteChecked() const {
  // An update without an image to write could only fail; the device waits
  // for the user instead.
  return cbAutoWrite->isChecked() && ImageReady();
}
