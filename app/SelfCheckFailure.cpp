// SPDX-License-Identifier: Apache-2.0
#include "app/SelfCheckFailure.h"

#include <QApplication>

#include <cstdio>

#include "app/MainForm.h"
#include "core/SystemLanguage.h"
#include "messages/Language.h"

namespace {

// Reports a failed self-check on standard error first, then in a message box if the environment
// promises a visible display, and hands back the exit status.
constexpr int MessageSelfCheckFailed = 110;

}  // namespace

std::string SelfCheckFailureText(const QString& programFile) {
  return FormatMessage(MessageSelfCheckFailed, programFile.toStdString());
}

bool DisplayAvailable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // A prefix test, because Qt allows options after the platform's name, separated by a colon.
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
    return false;
  }
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void ShowSelfCheckFailureBox(const QString& programFile) {
  ShowStandardErrorBox(nullptr, QString::fromLatin1(MessageBoxTitle),
                       QString::fromStdString(SelfCheckFailureText(programFile)));
}

int ReportFailedSelfCheck(int argc, char** argv, const QString& programFile) {
  // Must come before the text is built, which is in CurrentLanguage.
  CurrentLanguage = LanguageFromSetting(QString(), SystemDefaultUiLanguage());
  std::fprintf(stderr, "nxfwloader: %s\n", SelfCheckFailureText(programFile).c_str());
  if (DisplayAvailable()) {
    // Created only here: QApplication ends the process when it cannot reach a display, and by now
    // the text is already printed.
    QApplication application(argc, argv);
    ShowSelfCheckFailureBox(programFile);
  }
  return SelfCheckFailedExitCode;
}
