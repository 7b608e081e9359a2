#include "ToolRun.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int GenerousMs = 300000;

}  // namespace

TToolRun RunTool(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment, const QString& workingFolder) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) {
    process.setWorkingDirectory(workingFolder);
  }
  process.start(program, arguments);
  TToolRun run;
  run.Started = process.waitForStarted(GenerousMs);
  if (!run.Started) {
    run.Err = process.errorString();
    return run;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(GenerousMs)) {
    process.kill();
    process.waitForFinished(GenerousMs);
  }
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QString FindTool(const QString& name) {
  return QStandardPaths::findExecutable(name);
}

QString BuildDir() {
  return qEnvironmentVariable("NXFW_BUILD_DIR");
}
