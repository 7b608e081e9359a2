// SPDX-License-Identifier: Apache-2.0
#include "tests/core/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

// Gives the core tests their application object, helper paths, whole-file access and control of
// helper processes. A helper is either run to its end for its exit code, or started and kept alive
// until it is finished or killed. Start returns only after the helper's first line, and stopping
// waits for its end, so a test can check the effects next.
void EnsureCoreApplication() {
  if (QCoreApplication::instance() != nullptr)
    return;
  // Static because QCoreApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "core_tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);  // lives until the process ends
}

QString HelperPath() {
  return QStringLiteral(CORE_HELPER);
}

QString SealToolPath() {
  return QStringLiteral(NXFW_SEAL_TOOL);
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

int RunHelper(const QStringList& arguments) {
  QProcess process;
  process.start(HelperPath(), arguments);
  if (!process.waitForFinished(60000))
    return -1;
  // A crash gives -1 just as a timeout does, so neither passes for an exit code of 0 or 1.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

THelperProcess::~THelperProcess() {
  if (Process->state() != QProcess::NotRunning)
    Kill();
}

bool THelperProcess::Start(const QStringList& arguments, const QByteArray& expectedLine) {
  Process->start(HelperPath(), arguments);
  if (!Process->waitForStarted(60000))
    return false;
  // Output may arrive in parts, so it waits until a whole line is there.
  while (!Process->canReadLine()) {
    if (!Process->waitForReadyRead(60000))
      return false;
  }
  return Process->readLine().trimmed() == expectedLine;
}

void THelperProcess::Finish() {
  Process->closeWriteChannel();
  Process->waitForFinished(60000);
}

void THelperProcess::Kill() {
  Process->kill();
  Process->waitForFinished(60000);
}

qint64 THelperProcess::Pid() const {
  return Process->processId();
}
