// SPDX-License-Identifier: Apache-2.0
// Running programs for the packaging tests: the installed ones, the
// project's scripts and the system's validators.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TToolRun {
  bool Started = false;
  int ExitCode = -1;  // -1 also when it crashed
  QString Out;
  QString Err;
};

inline constexpr int GenerousToolMs = 300000;

// Runs `program` to its end (generous time limit, or `timeoutMs`) and
// collects its output.
TToolRun RunTool(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 const QString& workingFolder = {}, int timeoutMs = GenerousToolMs);

// The program on PATH, or empty.
QString FindTool(const QString& name);

// The build folder that ctest runs in (NXFW_BUILD_DIR).
QString BuildDir();
