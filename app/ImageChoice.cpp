// SPDX-License-Identifier: Apache-2.0
// Choosing a firmware image file without the file box: the "Open firmware
// image..." action (Ctrl+O) and an image file dropped on the window or on
// the file box. Either puts the file into the file box and reads it as the
// Read button does, with the same checks and log lines, and from then on the
// window takes its image from that file, as with the externfirmware switch.
// Also what the firmware labels' tooltip says of the image they show.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <array>

#include "app/MainForm.h"
#include "app/WindowMessages.h"
#include "core/FirmwareSource.h"

QString DroppedImageFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
    return {};
  }
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) {
    return {};
  }
  const QString path = url.toLocalFile();
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QLatin1String("eraw"), Qt::CaseInsensitive) != 0 &&
      suffix.compare(QLatin1String("raw"), Qt::CaseInsensitive) != 0) {
    return {};
  }
  return path;
}

bool TMainForm::ChooseFirmwareFile(QString& chosen) {
  const QString current = edFWFile->currentText();
  if (!current.isEmpty()) {
    const QFileInfo info(current);
    if (!info.path().isEmpty()) {
      OpenDialog1->setDirectory(info.absolutePath());
    }
    OpenDialog1->selectFile(info.fileName());
  }
  if (OpenDialog1->exec() != QDialog::Accepted) {
    return false;
  }
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) {
    return false;
  }
  chosen = files.first();
  return true;
}

void TMainForm::btnFwOpenClick() {
  QString chosen;
  if (ChooseFirmwareFile(chosen)) {
    edFWFile->setEditText(chosen);
    btnFwLoadClick();
  }
}

void TMainForm::OpenFirmwareImage() {
  QString chosen;
  if (ChooseFirmwareFile(chosen)) {
    ReadFirmwareImageFile(chosen);
  }
}

void TMainForm::ReadFirmwareImageFile(const QString& path) {
  if (!FExternFirmware) {
    // From now on the image comes from the file named in the file box, and
    // the box with its buttons shows.
    FExternFirmware = true;
    FResourceLoaded = false;  // the carried image is no longer the one in use
    const std::array<QWidget*, 4> fileControls{edFWFile, btnFwLoad, btnFwOpen, lblFileName};
    for (QWidget* control : fileControls) {
      control->setVisible(true);
    }
    ArrangeControls();
  }
  edFWFile->setEditText(path);
  btnFwLoadClick();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedImageFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QString path = DroppedImageFile(event->mimeData());
  if (path.isEmpty()) {
    return;
  }
  event->acceptProposedAction();
  ReadFirmwareImageFile(path);
}

bool TMainForm::FileBoxDropFilter(QEvent* event) {
  // The file box's own line would take the file's URL as text: an image
  // file dropped there is read instead, as on the window.
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (!DroppedImageFile(drag->mimeData()).isEmpty()) {
      drag->acceptProposedAction();
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!DroppedImageFile(drop->mimeData()).isEmpty()) {
      dropEvent(drop);
      return true;
    }
  }
  return false;
}

void TMainForm::ShowImageOrigin() {
  const QString source =
      FLastImageOrigin.Source == CarriedImageSource
          ? QString::fromUtf8(MessageText(CurrentLanguage, msgCarriedImageOrigin))
          : QDir::toNativeSeparators(QString::fromStdString(FLastImageOrigin.Source));
  QString tip = QString::fromStdString(
      FormatMessage(msgImageOriginHint, source.toStdString(), FLastImageOrigin.Sha256));
  // A file name is shown as it is, also one that looks like markup.
  if (Qt::mightBeRichText(tip)) {
    tip = Qt::convertFromPlainText(tip, Qt::WhiteSpacePre);
  }
  for (QLabel* label : {lblFileDate, lblFirmwDate, lblFileVersion, lblFileVer}) {
    label->setToolTip(tip);
  }
}
