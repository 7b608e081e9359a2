// Process entry: integrity self-check, one copy per login session, the main
// window with its session socket and device-change monitor, and exit code 0
// whatever happens.
#include <exception>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/core/SelfCheck.h"
#include "app/core/SessionServer.h"
#include "app/core/SingleInstance.h"
#include "app/core/TerminationSignals.h"
#include "app/core/UdevMonitor.h"

namespace {

constexpr int SingleInstanceWaitMs = 500;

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
  QObject::connect(&session, &TSessionServer::restoreRequested, &window,
                   &TMainForm::RestoreFromMinimised);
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
  // A damaged or altered program does not run at all.
  if (!VerifyExecutableIntegrity(CurrentExecutablePath())) {
    return 0;
  }
  QCoreApplication::setApplicationName(QStringLiteral("nxfwloader"));

  // A second copy ends silently; the first is not disturbed.
  TSingleInstance instance;
  if (!instance.Acquire(SingleInstanceWaitMs)) {
    return 0;
  }
  TApplication application(argc, argv);
  try {
    RunMainWindow(application);
  } catch (const std::exception& error) {
    // Start-up failed outside the message loop: the standard box, then the end.
    ShowExceptionBox(error.what());
  }
  instance.Release();
  return 0;
}
