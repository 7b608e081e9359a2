// SPDX-License-Identifier: Apache-2.0
#include "ToolRun.h"

#include <QProcess>
#include <QStandardPaths>

TToolRun RunTool(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment, const QString& workingFolder,
                 int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) {
    process.setWorkingDirectory(workingFolder);
  }
  process.start(program, arguments);
  TToolRun run;
  run.Started = process.waitForStarted(GenerousToolMs);
  if (!run.Started) {
    run.Err = process.errorString();
    return run;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(GenerousToolMs);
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
