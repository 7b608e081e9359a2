// SPDX-License-Identifier: Apache-2.0
// Shared bits of the core tests.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The process-wide QCoreApplication (event loop, application name
// "core_tests"), made on first use.
void EnsureCoreApplication();

QString HelperPath();
QString SealToolPath();

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);

// Runs the helper with `arguments` to its end; returns its exit code.
int RunHelper(const QStringList& arguments);

// A helper that keeps running until it is stopped; it has printed its first
// line (for example "held") when Start returns true.
class THelperProcess {
 public:
  ~THelperProcess();
  bool Start(const QStringList& arguments, const QByteArray& expectedLine);
  // Closes its stdin, so it ends normally, and waits for it.
  void Finish();
  // SIGKILL: it ends without cleaning up.
  void Kill();
  qint64 Pid() const;

 private:
  std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
};
