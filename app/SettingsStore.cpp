// SPDX-License-Identifier: Apache-2.0
// The settings file: the language, the window's place and size, the log
// height, the three check boxes, the last firmware file and the file history.
// Every operation opens the file, reads or writes, and closes it. A file that
// cannot be written loses the values, never the rest of start-up or exit.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWindow>

#include "app/EventLog.h"
#include "app/MainForm.h"
#include "app/ScreenFit.h"
#include "app/TitleBarKeeper.h"
#include "core/IniFile.h"
#include "core/MainFormValue.h"
#include "core/SystemLanguage.h"

namespace {

const QString CommonSection = QStringLiteral("COMMON");
const QString FilesSection = QStringLiteral("FILES");
const QString LanguageKey = QStringLiteral("Language");
const QString MainFormKey = QStringLiteral("MainForm");
const QString LastFileKey = QStringLiteral("LastFile");
// Whether the window was maximised; "MainForm" then holds its normal place.
const QString MaximizedKey = QStringLiteral("MainFormMaximized");
// Which lines the log view shows (the daily file always gets them all).
const QString LogFilterKey = QStringLiteral("LogFilter");
const QString SkipCurrentKey = QStringLiteral("SkipCurrent");

// A window placed further right or down than this from the desktop's far
// edge would be hard to reach.
constexpr int DesktopReserve = 100;

// Positions of the "MainForm" value.
enum MainFormField {
  mfLeft,
  mfTop,
  mfWidth,
  mfHeight,
  mfAutoWrite,
  mfLogHeight,
  mfWriteLogToFile,
  mfStartApp
};
constexpr int MainFormFieldsNeeded = 4;

// The whole desktop over all monitors.
QRect DesktopBounds() {
  QRect bounds;
  for (const QScreen* screen : QGuiApplication::screens()) {
    bounds = bounds.united(screen->geometry());
  }
  return bounds;
}

}  // namespace

void TMainForm::EnsureLanguageKey() {
  TIniFile ini(FPaths.SettingsFile);
  if (!ini.KeyExists(CommonSection, LanguageKey)) {
    ini.WriteString(CommonSection, LanguageKey, QString());
  }
}

void TMainForm::ReadSettings() {
  TIniFile ini(FPaths.SettingsFile);
  const QString mainFormText = ini.ReadString(CommonSection, MainFormKey, QString());
  CurrentLanguage =
      LanguageFromSetting(ini.ReadString(CommonSection, LanguageKey, QStringLiteral("Russian")),
                          SystemDefaultUiLanguage());
  for (const QString& key : ini.ReadSectionKeys(FilesSection)) {
    const QString file = ini.ReadString(FilesSection, key, QString());
    if (!file.isEmpty()) {
      AddFileItem(file);
    }
  }
  if (edFWFile->currentText().isEmpty()) {
    edFWFile->setEditText(ini.ReadString(CommonSection, LastFileKey, QString()));
  }
  const bool maximized =
      ini.ReadString(CommonSection, MaximizedKey, QString()).trimmed() == QStringLiteral("1");
  reLog->SetFilter(LogFilterFromSetting(ini.ReadString(CommonSection, LogFilterKey, QString())));
  cbSkipCurrent->setChecked(ini.ReadString(CommonSection, SkipCurrentKey, QString()).trimmed() ==
                            QStringLiteral("1"));
  ApplyMainFormValue(mainFormText.toStdString());
  // Saved or designed, the place must leave the title bar within reach on
  // the screens there are now; that shows once the window is framed.
  KeepTitleBarOnScreen(this);
  if (maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TMainForm::ApplyMainFormValue(const std::string& text) {
  const TMainFormValue value = ParseMainFormValue(text);
  if (value.Count < MainFormFieldsNeeded) {
    return;
  }
  const auto& v = value.Values;
  const QRect desktop = DesktopBounds();
  // The place is the frame's top-left corner, as SaveSettings writes it;
  // the window manager is asked to put the frame itself there, so no frame
  // is added to it from one run to the next.
  QPoint position = pos();
  if (v[mfLeft] >= 0 && v[mfLeft] < desktop.width() - DesktopReserve) {
    position.setX(v[mfLeft]);
  }
  if (v[mfTop] >= 0 && v[mfTop] < desktop.height() - DesktopReserve) {
    position.setY(v[mfTop]);
  }
  QSize extent = size();
  if (v[mfWidth] >= 0) {
    extent.setWidth(v[mfWidth]);
  }
  if (v[mfHeight] >= 0) {
    extent.setHeight(v[mfHeight]);
  }
  // A place saved on a larger or another desktop is brought onto the
  // screens there are now, with the frame as far as it is known yet.
  const QMargins frame(
      geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
      frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  const TWindowPlace fitted =
      FitOnScreen({position, extent}, frame, AvailableScreenAreas(), minimumSize());
  position = fitted.FramePosition;
  extent = fitted.ClientSize;
  resize(extent);  // the minimum size still holds
  move(position);
  // The window exists by now, and a move places its client area until the
  // frame is known: its frame is what goes there.
  if (QWindow* handle = windowHandle()) {
    handle->setFramePosition(position);
  }
  ArrangeControls();
  if (v[mfAutoWrite] >= 0) {
    cbAutoWrite->setChecked(v[mfAutoWrite] != 0);
  }
  if (v[mfLogHeight] >= 0) {
    SetLogHeight(v[mfLogHeight]);
  }
  if (v[mfWriteLogToFile] >= 0) {
    cbWritelogToFile->setChecked(v[mfWriteLogToFile] != 0);
  }
  if (v[mfStartApp] >= 0) {
    cbStartApp->setChecked(v[mfStartApp] != 0);
  }
}

void TMainForm::SaveSettings() {
  TIniFile ini(FPaths.SettingsFile);
  // The frame's place and the client area's size, as ApplyMainFormValue
  // applies them; the log's height as the user chose it, whatever the
  // panels borrowed from it. A maximised window keeps the place it goes
  // back to, and says apart that it was maximised.
  const bool maximized = isMaximized();
  QRect place(pos(), size());
  if (maximized && normalGeometry().isValid()) {
    place = QRect(normalGeometry().topLeft() - FNormalFrameOffset, normalGeometry().size());
  }
  const std::array<int, 8> values{place.x(),
                                  place.y(),
                                  place.width(),
                                  place.height(),
                                  cbAutoWrite->isChecked() ? 1 : 0,
                                  FLogHeight,
                                  cbWritelogToFile->isChecked() ? 1 : 0,
                                  cbStartApp->isChecked() ? 1 : 0};
  std::vector<TIniWrite> writes{
      {CommonSection, MainFormKey, QString::fromStdString(FormatMainFormValue(values))},
      {CommonSection, LastFileKey, edFWFile->currentText()},
      {CommonSection, MaximizedKey, maximized ? QStringLiteral("1") : QStringLiteral("0")},
      {CommonSection, LogFilterKey, LogFilterSetting(reLog->Filter())},
      {CommonSection, SkipCurrentKey,
       cbSkipCurrent->isChecked() ? QStringLiteral("1") : QStringLiteral("0")}};
  // Keys beyond the current list are neither written nor removed.
  for (int i = 0; i < edFWFile->count(); ++i) {
    writes.push_back({FilesSection, QString::number(i), edFWFile->itemText(i)});
  }
  // One replace of the file for all of them: closing waits for one flush to
  // disk, not one per key.
  ini.WriteStrings(writes);
}
