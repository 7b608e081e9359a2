// SPDX-License-Identifier: Apache-2.0
#include "app/MainForm.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <array>
#include <vector>

#include "app/EventLog.h"
#include "core/CommandLine.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePanels.h"
#include "history/UpdateHistory.h"
#include "link/DriverApi.h"
#include "link/LinkStartup.h"
#include "registry/DeviceRegistry.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int FileListDropDownWidth = 500;

// Where the settings and the log files went when the executable's folder is
// not writable. The catalogue has no such message; the line names paths only.
constexpr const char* SettingsLocationFormat[2] = {
    "Настройки сохраняются в файле \"%s\", журналы - в папке \"%s\"",
    "Settings are kept in \"%s\", log files in \"%s\"",
};

}  // namespace

// Box texts may name folders and files: plain text, never markup.
void ShowStandardErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskStandardQuestion(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

TMainForm::TMainForm(const QStringList& arguments, TMainFormOptions options, QWidget* parent)
    : QWidget(parent), FOptions(std::move(options)) {
  if (!FOptions.ShowErrorBox) {
    FOptions.ShowErrorBox = ShowStandardErrorBox;
  }
  if (!FOptions.AskQuestion) {
    FOptions.AskQuestion = AskStandardQuestion;
  }
  if (!FOptions.OpenUrl) {
    FOptions.OpenUrl = OpenUrlOnDesktop;
  }
  CreateControls();
  MainForm = this;
  ConnectDeviceRegistry();
  connect(FRegistry.get(), &TDeviceRegistry::deviceStateChanged, this, &TMainForm::ShowDeviceState);
  connect(
      FRegistry.get(), &TDeviceRegistry::updateFinished, this,
      [this](std::int32_t /*serialNumber*/, std::int32_t resultCode) { UpdateEnded(resultCode); });
  // Departed tiles count in the title, and the overview's rows take room.
  connect(DeviceOverview, &TDeviceOverview::cleared, this, &TMainForm::ShowDeviceState);
  // Another file named in the box is not the image read; Enter reads it.
  connect(edFWFile, &QComboBox::editTextChanged, this, [this] {
    if (FShown) {
      ShowImageState();
    }
  });
  edFWFile->installEventFilter(this);
  edFWFile->lineEdit()->installEventFilter(this);

  const TCommandLineOptions commandLine = ParseCommandLine(arguments);
  FExternFirmware = commandLine.ExternFirmware;
  FDontCheckCompatibility = commandLine.DontCheckCompatibility;
  if (!commandLine.FirmwareFile.isEmpty()) {
    edFWFile->setEditText(commandLine.FirmwareFile);
  }
  FMissingFirmwareFiles = commandLine.MissingFirmwareFiles;
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (MainForm == this) {
    MainForm = nullptr;
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FShown && !event->spontaneous()) {
    FShown = true;
    FormShow();
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted() || Closing()) {
    return;
  }
  // Closing by hand stops running updates half-way: the user confirms first.
  if (!FCloseWithoutAsking && FRegistry->UpdatesRunning() > 0 &&
      !FOptions.AskQuestion(this, QString::fromLatin1(MessageBoxTitle),
                            QString::fromUtf8(MessageText(CurrentLanguage, 74)))) {
    // The session may have ended the program while the question was open.
    if (!FCloseWithoutAsking) {
      event->ignore();
      return;
    }
  }
  FClosing.store(true);
}

void TMainForm::CloseWithoutAsking() {
  FCloseWithoutAsking = true;
  close();
}

void TMainForm::FormShow() {
  // 1. Where the executable, the settings and the logs are.
  FPaths = FOptions.Paths ? *FOptions.Paths : ResolveAppPaths();
  FExeDir = FPaths.ExeDir;
  if (!FExeDir.isEmpty() && !FExeDir.endsWith(QLatin1Char('/'))) {
    FExeDir += QLatin1Char('/');
  }
  // 2.-4. Catalogue, language and the remembered state.
  FillMessageCatalogue();
  EnsureLanguageKey();
  ReadSettings();
  // 5.-6. Texts in the chosen language.
  ApplyCaptions();
  if (FPaths.UsesUserFolders) {
    LogSettingsLocation();
  }
  // A file named on the command line that is not there is not silently
  // passed over.
  for (const QString& file : FMissingFirmwareFiles) {
    LogFormat(ltError, 31, file.toStdString());
  }
  // Before any device can be found: every update is recorded.
  StartHistory();
  // 7. The Read action, as a user click, whether or not the button shows;
  // with no file named there is nothing to read yet, and the file box says
  // so instead of the log reporting a file without a name.
  if (FExternFirmware && edFWFile->currentText().isEmpty()) {
    ShowImageState();
  } else {
    btnFwLoad->click();
  }
  // 8. A drop-down list wide enough for long paths.
  edFWFile->view()->setMinimumWidth(FileListDropDownWidth);
  // 9. The device links: the driver libraries and the kernel's serial driver.
  const TLinkStartup links = StartDeviceLinks(ReadLinkSettings(FPaths.SettingsFile));
  // Why devices could not be reached, told in words the user can act on.
  const auto logAdvice = [this](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      LogDeviceText(ltError, 0, line);
    }
  };
  // A library that others could have changed is not loaded; say which.
  logAdvice(TakeDriverLibraryRefusals());
  // 10. Without any link no device can be reached: explain and end.
  if (!links.AnyLink) {
    logAdvice(FRegistry->DriverAdvice.LibrariesMissing(DriverLibraryTargetFolder()));
    FOptions.ShowErrorBox(this, QString::fromLatin1(MessageBoxTitle),
                          QString::fromUtf8(MessageText(CurrentLanguage, 2)));
    // Closing from inside the show would interrupt it; close once it is done.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  for (const auto& [tone, line] : links.Lines) {
    LogDeviceText(tone, 0, line);
  }
  logAdvice(FRegistry->DriverAdvice.CheckUnservedFtdiBinding());
  // 11.-12. Outside external mode the file controls are hidden and the file
  // box is emptied, so that an empty last file is remembered.
  if (!FExternFirmware) {
    edFWFile->setEditText(QString());
  }
  const std::array<QWidget*, 4> fileControls{edFWFile, btnFwLoad, btnFwOpen, lblFileName};
  for (QWidget* control : fileControls) {
    control->setVisible(FExternFirmware);
  }
  ArrangeControls();  // hidden file controls take no room
}

void TMainForm::FormDestroy() {
  if (FDestroyed) {
    return;
  }
  FDestroyed = true;
  FClosing.store(true);
  DevTimer->stop();
  // The settings belong to where FormShow found them; a window that was never
  // shown has nothing to remember.
  if (FShown) {
    SaveSettings();
  }
  emit destroyingDevices();
  // Every update has ended and been recorded: the history's threads go.
  FRegistry->UseHistory(nullptr);
  FHistory.reset();
  // Lines posted by threads that ended just now still reach the log file.
  ServeWorkerPosts();
}

void TMainForm::DevTimerTimer() {
  DevTimer->stop();
  FScanDebounce.Served();
  emit scanRequested();
}

void TMainForm::HandleDeviceChange(int wParam) {
  if (wParam != DBT_DEVNODES_CHANGED) {
    return;
  }
  FScanDebounce.Changed(*DevTimer);
}

void TMainForm::BringToFront() {
  if (isMinimized()) {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  }
  show();
  raise();
  activateWindow();
}

void TMainForm::ShowErrorBox(const QString& text) {
  FOptions.ShowErrorBox(this, QString::fromLatin1(MessageBoxTitle), text);
}

void TMainForm::StartHistory() {
  FHistory = std::make_unique<TUpdateHistory>(ReadHistoryOptions(FPaths));
  connect(FHistory.get(), &TUpdateHistory::problem, this,
          [this](const QString& text) { LogDeviceText(ltError, 0, text.toStdString()); });
  connect(FHistory.get(), &TUpdateHistory::notice, this,
          [this](const QString& text) { LogDeviceText(ltNormal, 0, text.toStdString()); });
  FHistory->Start();
  FRegistry->UseHistory(FHistory.get());
  StartImagePolicy();
}

void TMainForm::LogSettingsLocation() {
  const int language = CurrentLanguage == LanguageRussian ? 0 : 1;
  LogFormat(ltNormal, SettingsLocationFormat[language], FPaths.SettingsFile.toStdString(),
            FPaths.LogsFolder.toStdString());
}
