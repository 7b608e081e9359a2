// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include "core/AppPaths.h"
#include "core/IniFile.h"

// Gathers the history settings in one go: the local file's path follows from the Logs folder, the
// server text and station come from the settings file, and the connection's name is the running
// application's.
THistoryOptions ReadHistoryOptions(const TAppPaths& paths) {
  const TIniFile settings(paths.SettingsFile);
  const QString section = QStringLiteral("HISTORY");
  THistoryOptions options;
  // With LogsFolder "/data/Logs" this gives "/data/history.sqlite"; a trailing slash would put the
  // file inside Logs.
  options.File =
      QDir(QFileInfo(paths.LogsFolder).absolutePath()).filePath(QLatin1String(HistoryFileName));
  options.ServerText = settings.ReadString(section, QStringLiteral("Database"), QString());
  options.Station = settings.ReadString(section, QStringLiteral("Station"), QString()).trimmed();
  if (options.Station.isEmpty()) {
    options.Station = QSysInfo::machineHostName();
  }
  options.ApplicationName = QCoreApplication::applicationName();
  return options;
}
