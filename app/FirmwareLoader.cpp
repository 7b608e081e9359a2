// SPDX-License-Identifier: Apache-2.0
// The window side of the firmware image loader: the two sources, the labels,
// the log lines, the Read and "..." buttons and the file history.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>

#include "app/MainForm.h"
#include "core/FirmwareImageLoad.h"

bool TMainForm::LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (!blocks.empty()) {
    FreeFirmwareBlocks(blocks);
  }
  // The two sources say why a load fails, "Firmware loading error" last.
  FImageRefusal.clear();
  const bool ok =
      FExternFirmware ? LoadFirmwareFile(blocks, version) : LoadFirmwareResource(blocks, version);
  if (!ok) {
    return false;
  }
  // Read; whether it may be written here is said after its details.
  const auto judge = qScopeGuard([this] { JudgeImage(); });
  lblFileVer->setText(QString::fromUtf8(version.FormatVersion()));
  lblFirmwDate->setText(QString::fromUtf8(version.FormatDate()));
  FFileAnchors.Apply(gbFile->width());  // the labels size themselves to their text
  ShowImageOrigin();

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
  TImageRead read;
  // Kept also when the check throws: the record says which image it was.
  const auto keep = qScopeGuard([this, &read] { FLastImageOrigin = {read.Source, read.Sha256}; });
  return LoadFirmwareImageFile(edFWFile->currentText(), version, blocks, read,
                               [this](const std::string& line) { LogDeviceText(ltError, line); });
}

bool TMainForm::LoadFirmwareResource(TFirmwareBlockList& blocks, TFirmwareVersion& version) {
  if (FExternFirmware) {
    return false;
  }
  TImageRead read;
  const auto keep = qScopeGuard([this, &read] { FLastImageOrigin = {read.Source, read.Sha256}; });
  FResourceLoaded = LoadCarriedFirmwareImage(
      version, blocks, read, [this](const std::string& line) { LogDeviceText(ltError, line); });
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
