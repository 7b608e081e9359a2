// SPDX-License-Identifier: Apache-2.0
#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/OwnerOnly.h"
#include "core/PathTrust.h"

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

// The program's data goes beside it only where nobody else could have
// placed files there for it to read, or could read what it writes: in a
// folder of the user's own that no one else may write in, and never in a
// system folder (run as root, /usr/bin itself would be writable).
bool KeepsDataBesideExecutable(const QString& exeDir) {
  return IsWritableFolder(exeDir) && IsOwnUnsharedFolder(exeDir) && !IsSystemFolder(exeDir);
}

}  // namespace

TAppPaths ResolveAppPathsFor(const QString& exeDir) {
  TAppPaths paths;
  paths.ExeDir = QDir::cleanPath(exeDir);
  QString settingsFolder = paths.ExeDir;
  QString logsParent = paths.ExeDir;
  if (!KeepsDataBesideExecutable(paths.ExeDir)) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!config.isEmpty() && !data.isEmpty()) {
      settingsFolder = config;
      logsParent = data;
      paths.UsesUserFolders = true;
      MakeOwnerOnlyFolder(settingsFolder);
    }
  }
  paths.SettingsFile = QDir(settingsFolder).filePath(QLatin1String(SettingsFileName));
  paths.LogsFolder = QDir(logsParent).filePath(QLatin1String(LogsFolderName));
  return paths;
}

TAppPaths ResolveAppPaths() {
  return ResolveAppPathsFor(QCoreApplication::applicationDirPath());
}
