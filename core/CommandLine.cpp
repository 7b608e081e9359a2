// SPDX-License-Identifier: Apache-2.0
#include "core/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace {

bool IsSwitchMark(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('-');
}

QString WithoutSwitchMark(const QString& argument) {
  // The empty check comes first because front() needs at least one character. At most one mark
  // goes: "--dontcheckcpbl" becomes "-dontcheckcpbl", which matches no switch.
  return !argument.isEmpty() && IsSwitchMark(argument.front()) ? argument.mid(1) : argument;
}

bool HasFirmwareExtension(const QString& path) {
  return path.endsWith(QLatin1String(".eraw"), Qt::CaseInsensitive);
}

bool IsFirmwareFile(const QString& path) {
  // isFile() turns down a folder whose name ends in ".eraw".
  return HasFirmwareExtension(path) && QFileInfo(path).isFile();
}

// True when no other entry of the path's folder has the same name in another
// letter case.
bool UniqueInFolder(const QFileInfo& file) {
  // Hidden and System add dot files and dangling links, which entryList() would otherwise leave
  // out of the count.
  const QStringList names =
      file.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  int matches = 0;
  for (const QString& name : names) {
    if (name.compare(file.fileName(), Qt::CaseInsensitive) == 0) {
      ++matches;
    }
  }
  // The file counts itself, so 1 means no rival name; 0, as when the folder cannot be listed,
  // refuses the file too.
  return matches == 1;
}

std::optional<QString> FindFirmwareFile(const QString& argument) {
  const QString written[] = {argument, WithoutSwitchMark(argument)};
  for (const QString& path : written) {
    if (IsFirmwareFile(path)) {
      return QFileInfo(path).absoluteFilePath();
    }
  }
  const QString lowered = argument.toLower();
  // The stripped reading goes first here, the reverse of the order above: "/FW.ERAW" is tried as
  // "fw.eraw" in the working folder, then as "/fw.eraw".
  const QString loweredReadings[] = {WithoutSwitchMark(lowered), lowered};
  for (const QString& path : loweredReadings) {
    const QFileInfo info(path);
    if (IsFirmwareFile(path) && UniqueInFolder(info)) {
      return info.absoluteFilePath();
    }
  }
  return std::nullopt;
}

}  // namespace

TCommandLineOptions ParseCommandLine(const QStringList& arguments) {
  TCommandLineOptions options;
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) {
      continue;
    }
    // A later file replaces an earlier one, while a later name without a file leaves the earlier
    // choice in place.
    if (const std::optional<QString> file = FindFirmwareFile(argument)) {
      options.ExternFirmware = true;
      options.FirmwareFile = *file;
    } else if (HasFirmwareExtension(argument)) {
      options.MissingFirmwareFiles.append(argument);
    }
    const QString text = WithoutSwitchMark(argument.toLower());
    if (text == QLatin1String("externfirmware")) {
      options.ExternFirmware = true;
    }
    if (text == QLatin1String("dontcheckcpbl")) {
      options.DontCheckCompatibility = true;
    }
  }
  return options;
}
