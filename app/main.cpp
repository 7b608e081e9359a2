// SPDX-License-Identifier: Apache-2.0
// Process entry: integrity self-check, one copy per login session, the main
// window with its session socket and device-change monitor, and exit code 0
// whatever happens once the self-check has passed. "--help" and "--version"
// only print and end.
#include <cstdio>
#include <cstring>
#include <exception>

#include "BuildVersion.h"

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramIdentity.h"
#include "app/SelfCheckFailure.h"
#include "core/RuntimeFolder.h"
#include "core/SelfCheck.h"
#include "core/SessionClient.h"
#include "core/SessionServer.h"
#include "core/SingleInstance.h"
#include "core/SystemLanguage.h"
#include "core/TerminationSignals.h"
#include "core/UdevMonitor.h"
#include "history/UpdateHistory.h"
#include "messages/Language.h"

namespace {

constexpr int SingleInstanceWaitMs = 500;
// How long a second start tries to hand the running copy its "restore".
constexpr int RestoreRequestMs = 1000;

constexpr char HelpText[] =
    "Usage: nxfwloader [externfirmware] [dontcheckcpbl] [IMAGE.eraw]\n"
    "\n"
    "Writes firmware into USB vehicle trackers, with a window.\n"
    "\n"
    "  externfirmware  take the image from the file box instead of the carried one\n"
    "  dontcheckcpbl   skip the check that image and device are compatible\n"
    "  IMAGE.eraw      an existing image file: external mode with that file\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Switches are case-insensitive and may carry one leading '/' or '-'; other\n"
    "arguments are ignored. Without a window: nxfwflash.\n";

// The two arguments that print instead of starting; neither is a switch of
// the window's own command line, which ignores them.
enum class TPrintRequest { None, Help, Version };

TPrintRequest PrintRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      return TPrintRequest::Help;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return TPrintRequest::Version;
    }
  }
  return TPrintRequest::None;
}

int RunMainWindow(TApplication& application) {
  // The end of the session closes the window as the user would. Made first so
  // that it outlives the window: signals stay absorbed until the window's
  // destructor has written the settings.
  TTerminationSignals termination;
  termination.Install();

  TMainForm window(QCoreApplication::arguments().mid(1));
  // Running updates are stopped without asking: nobody is there to answer.
  // The connection goes with the window; later signals are only absorbed.
  QObject::connect(&termination, &TTerminationSignals::terminationRequested, &window, [&window] {
    window.CloseWithoutAsking();
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
  });

  // Other processes of this session: "restore" and "devnodes-changed".
  TSessionServer session;
  QObject::connect(&session, &TSessionServer::restoreRequested, &window, &TMainForm::BringToFront);
  QObject::connect(&session, &TSessionServer::devNodesChanged, &window,
                   [&window] { window.HandleDeviceChange(DBT_DEVNODES_CHANGED); });
  session.Listen();

  // USB devices coming and going, as the system reports device-node changes.
  TUdevMonitor devices;
  QObject::connect(&devices, &TUdevMonitor::devNodesChanged, &window,
                   [&window] { window.HandleDeviceChange(DBT_DEVNODES_CHANGED); });
  devices.Start();

  window.show();
  // A signal may already have closed the window while start-up waited in a
  // message box; then there is no loop to run.
  if (termination.Received()) {
    return 0;
  }
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // A damaged or altered program does not run at all, and says so.
  const QString executable = CurrentExecutablePath();
  if (!VerifyExecutableIntegrity(executable)) {
    return ReportFailedSelfCheck(argc, argv, executable);
  }
  switch (PrintRequested(argc, argv)) {
    case TPrintRequest::Help:
      std::fputs(HelpText, stdout);
      return 0;
    case TPrintRequest::Version:
      std::printf("nxfwloader %s\n", NXFW_VERSION_LINE);
      return 0;
    case TPrintRequest::None:
      break;
  }
  QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));

  // A second copy brings the running copy's window to the front and ends
  // silently. Without a private folder for the lock the program cannot tell,
  // and says why.
  TSingleInstance instance;
  if (!instance.Acquire(SingleInstanceWaitMs)) {
    if (instance.Error() == QLockFile::LockFailedError) {
      SendSessionCommand(QByteArrayLiteral("restore"), RestoreRequestMs);
    } else {
      CurrentLanguage = LanguageFromSetting(QString(), SystemDefaultUiLanguage());
      std::fprintf(
          stderr, "nxfwloader: %s\n",
          FormatMessage(99, FallbackRuntimeFolder(EffectiveUserHome()).toStdString()).c_str());
    }
    return 0;
  }
  TApplication application(argc, argv);
  ApplyProgramIdentity();
  try {
    RunMainWindow(application);
  } catch (const std::exception& error) {
    // Start-up failed outside the message loop: the standard box, then the end.
    ShowExceptionBox(error.what());
  }
  instance.Release();
  return TUpdateHistory::EndProcess(0);
}
