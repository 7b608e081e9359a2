// SPDX-License-Identifier: Apache-2.0
// The event log operations of the window: the view, its filter and the
// daily file.
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/EventLog.h"
#include "app/MainForm.h"
#include "app/WindowMessages.h"
#include "core/LogFile.h"
#include "core/OwnerOnly.h"
#include "core/PrintableText.h"

bool OpenUrlOnDesktop(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void TMainForm::AddLogLine(LogTone tone, const std::string& text) {
  AddLogLine(tone, text, {});
}

void TMainForm::AddLogLine(LogTone tone, const std::string& text, const TLogLineAbout& about) {
  // Texts from devices, servers, files and other processes are shown as
  // text: none starts a line of its own or turns one around.
  const std::string shown = LogLineText(QString::fromUtf8(text)).toStdString();
  reLog->AppendLine(shown, tone, about);
  WriteLogFile(shown);
}

void TMainForm::LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  const std::string device = deviceNumber != 0 ? DeviceSerialName(deviceNumber, {}) : std::string();
  AddLogLine(tone, LogDeviceColumn(deviceNumber) + text, {device, false});
}

void TMainForm::LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
  LogAboutDevice(tone, device, text, false);
}

void TMainForm::LogAboutDevice(LogTone tone, const TLogDevice& device, const std::string& text,
                               bool partLine) {
  // The name the device column shows; no device when it shows none.
  const std::string name = device.Number != 0 || !device.SerialText.empty()
                               ? DeviceSerialName(device.Number, device.SerialText)
                               : std::string();
  AddLogLine(tone, LogDeviceColumn(device) + text, {name, partLine});
}

void TMainForm::LogDeviceUpdateEnd(LogTone tone, const TLogDevice& device,
                                   const std::string& text) {
  LogDeviceLine(tone, device, text);
}

void TMainForm::WriteLogFile(const std::string& line) {
  if (!cbWritelogToFile->isChecked() || FPaths.LogsFolder.isEmpty()) {
    return;
  }
  AppendLogFileLine(FPaths.LogsFolder, QString::fromUtf8(line), QDateTime::currentDateTime());
}

void TMainForm::ShowOnlyDeviceLines(const TLogDevice& device) {
  if (device.Number == 0 && device.SerialText.empty()) {
    return;
  }
  reLog->SetFilter({TLogFilterMode::OneDevice, DeviceSerialName(device.Number, device.SerialText)});
}

void TMainForm::OpenLogFolder() {
  const QString folder = FPaths.LogsFolder;
  if (folder.isEmpty()) {
    return;
  }
  // Before the first line is written there is no folder yet: it is made as
  // the log file makes it, so that the file manager shows where lines go.
  if (!QFileInfo(folder).isSymLink()) {
    MakeOwnerOnlyFolder(folder);
  }
  if (!QFileInfo(folder).isDir() || !FOptions.OpenUrl(QUrl::fromLocalFile(folder))) {
    LogFormat(ltError, msgLogFolderNotOpened, QDir::toNativeSeparators(folder).toStdString());
  }
}
