// The window side of the firmware image loader: the two sources, the labels,
// the log lines, the Read and "..." buttons and the file history.
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

#include "app/MainForm.h"
#include "core/FirmwareSource.h"
#include "firmware/FirmwareImage.h"

bool TMainForm::LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (!blocks.empty()) {
    FreeFirmwareBlocks(blocks);
  }
  const bool ok =
      FExternFirmware ? LoadFirmwareFile(blocks, version) : LoadFirmwareResource(blocks, version);
  if (!ok) {
    LogFormat(ltError, 30);
    return false;
  }
  lblFileVer->setText(QString::fromUtf8(version.FormatVersion()));
  lblFirmwDate->setText(QString::fromUtf8(version.FormatDate()));
  FFileAnchors.Apply(gbFile->width());  // the labels size themselves to their text

  // The source line is finished text, not a format: a "%" in a file name
  // prints as it is.
  if (FExternFirmware) {
    LogDeviceText(ltNormal, MessageText(CurrentLanguage, 27) +
                                edFWFile->currentText().toUtf8().toStdString() + "\"");
  } else {
    LogDeviceText(ltNormal, MessageText(CurrentLanguage, 26));
  }
  LogFormat(ltNormal, 28, version.FormatVersion());
  LogFormat(ltNormal, 29, version.FormatDate());
  return true;
}

bool TMainForm::LoadFirmwareFile(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (!FExternFirmware) {
    return false;
  }
  const QString fileName = edFWFile->currentText();
  TImageBytes source = ReadFirmwareImageFile(fileName);
  FLastImageOrigin = {ImageFileSource(fileName), ImageSha256(source)};
  switch (source.Status) {
    case TImageReadStatus::Read:
      break;
    case TImageReadStatus::NotFound:
      LogFormat(ltError, 31, fileName.toUtf8().toStdString());
      return false;
    case TImageReadStatus::TooLarge:
      LogFormat(ltError, 34);
      return false;
    case TImageReadStatus::Unreadable:
      return false;
  }
  return ParseFirmwareImage(source.Bytes, version, blocks,
                            [this](const std::string& line) { LogDeviceText(ltError, line); });
}

bool TMainForm::LoadFirmwareResource(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (FExternFirmware) {
    return false;
  }
  TImageBytes source = ReadCarriedFirmwareImage();
  FLastImageOrigin = {CarriedImageSource, CarriedImageSha256(source)};
  FResourceLoaded =
      source.Status == TImageReadStatus::Read && !source.Bytes.empty() &&
      ParseFirmwareImage(source.Bytes, version, blocks,
                         [this](const std::string& line) { LogDeviceText(ltError, line); });
  return FResourceLoaded;
}

void TMainForm::btnFwLoadClick() {
  TFirmwareBlockList blocks;  // checked and shown, then discarded
  bool loaded = false;
  try {
    loaded = LoadFirmware(blocks, FLoadedFirmware);
    if (loaded && !FResourceLoaded) {
      AddFileToHistory(edFWFile->currentText());
    }
  } catch (const EFirmwareBlockTooBig& error) {
    // Abandons this load only; start-up and the window go on.
    NoteImageRead(false);
    ShowErrorBox(QString::fromUtf8(error.what()));
  }
  FreeFirmwareBlocks(blocks);
  NoteImageRead(loaded);
}

void TMainForm::btnFwOpenClick() {
  const QString current = edFWFile->currentText();
  if (!current.isEmpty()) {
    const QFileInfo info(current);
    if (!info.path().isEmpty()) {
      OpenDialog1->setDirectory(info.absolutePath());
    }
    OpenDialog1->selectFile(info.fileName());
  }
  if (OpenDialog1->exec() != QDialog::Accepted) {
    return;
  }
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) {
    return;
  }
  edFWFile->setEditText(chosen.first());
  btnFwLoadClick();
}

void TMainForm::AddFileToHistory(const QString& fileName) {
  for (int i = 0; i < edFWFile->count(); ++i) {
    if (edFWFile->itemText(i) == fileName) {  // exact, letter case included
      return;
    }
  }
  const QString text = edFWFile->currentText();
  edFWFile->insertItem(0, fileName);
  edFWFile->setEditText(text);  // inserting must not change what the box shows
}

void TMainForm::AddFileItem(const QString& fileName) {
  const QString text = edFWFile->currentText();
  edFWFile->addItem(fileName);
  edFWFile->setEditText(text);
}
