#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr char SettingsFileName[] = "NXFWLoader.ini";
constexpr char LogsFolderName[] = "Logs";

// access() also sees read-only mounts and access control lists, which the
// permission bits alone do not show.
bool IsWritableFolder(const QString& folder) {
  if (folder.isEmpty())
    return false;
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

TAppPaths ResolveAppPathsFor(const QString& exeDir) {
  TAppPaths paths;
  paths.ExeDir = QDir::cleanPath(exeDir);
  QString settingsFolder = paths.ExeDir;
  QString logsParent = paths.ExeDir;
  if (!IsWritableFolder(paths.ExeDir)) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!config.isEmpty() && !data.isEmpty()) {
      settingsFolder = config;
      logsParent = data;
      paths.UsesUserFolders = true;
      QDir().mkpath(settingsFolder);
    }
  }
  paths.SettingsFile = QDir(settingsFolder).filePath(QLatin1String(SettingsFileName));
  paths.LogsFolder = QDir(logsParent).filePath(QLatin1String(LogsFolderName));
  return paths;
}

TAppPaths ResolveAppPaths() {
  return ResolveAppPathsFor(QCoreApplication::applicationDirPath());
}
