#include "app/core/CommandLine.h"

#include <QFileInfo>

namespace {

bool IsSwitchMark(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('-');
}

QString WithoutSwitchMark(const QString& argument) {
  return !argument.isEmpty() && IsSwitchMark(argument.front()) ? argument.mid(1) : argument;
}

bool IsFirmwareFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.fileName().toLower().endsWith(QLatin1String(".eraw"));
}

}  // namespace

TCommandLineOptions ParseCommandLine(const QStringList& arguments) {
  TCommandLineOptions options;
  for (const QString& argument : arguments) {
    if (argument.isEmpty())
      continue;
    const QString lowered = argument.toLower();
    const QString text = WithoutSwitchMark(lowered);
    // The lower-cased text first, as the switches are read. Then the
    // readings that file names here need: an absolute path begins with the
    // "/" that the switch rule removes, and letter case counts.
    const QString fileReadings[] = {text, lowered, WithoutSwitchMark(argument), argument};
    for (const QString& path : fileReadings) {
      if (IsFirmwareFile(path)) {
        options.ExternFirmware = true;
        options.FirmwareFile = path;
        break;
      }
    }
    if (text == QLatin1String("externfirmware"))
      options.ExternFirmware = true;
    if (text == QLatin1String("dontcheckcpbl"))
      options.DontCheckCompatibility = true;
  }
  return options;
}
