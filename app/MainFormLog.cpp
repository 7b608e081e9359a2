// The event log operations of the window: the view and the daily file.
#include <QCheckBox>
#include <QDateTime>

#include "app/EventLog.h"
#include "app/MainForm.h"
#include "core/LogFile.h"

void TMainForm::AddLogLine(LogTone tone, const std::string& text) {
  reLog->AppendLine(text, tone);
  WriteLogFile(text);
}

void TMainForm::LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  AddLogLine(tone, LogDeviceColumn(deviceNumber) + text);
}

void TMainForm::LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
  AddLogLine(tone, LogDeviceColumn(device) + text);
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
