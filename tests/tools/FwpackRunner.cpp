// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/FwpackRunner.h"

#include <sstream>

#include <QProcess>
#include <QStringList>

namespace {

// Strips spaces only, not tabs or line ends; text made up of spaces gives an empty string.
std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(' ');
  const auto end = text.find_last_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

}  // namespace

TFwpackRun RunFwpack(const std::vector<std::string>& args) {
  QStringList arguments;
  for (const std::string& arg : args) {
    arguments << QString::fromStdString(arg);
  }
  QProcess process;
  process.start(QString::fromUtf8(FWPACK_EXECUTABLE), arguments);
  TFwpackRun run;
  // -1 waits without a time limit. A program that cannot be started leaves ExitCode at -1, with
  // the reason in Err.
  if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
    run.Err = "fwpack did not run: " + process.errorString().toStdString();
    return run;
  }
  // A crash also gives -1, so it cannot pass for one of the tool's own exit codes.
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = process.readAllStandardOutput().toStdString();
  run.Err = process.readAllStandardError().toStdString();
  return run;
}

std::map<std::string, std::string> InfoFields(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      // Splits at the first colon only, so the time in "Date: 08-04-2019 15:26:20" stays whole. If
      // a name repeats, emplace keeps the first value.
      fields.emplace(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
  }
  return fields;
}
