// SPDX-License-Identifier: Apache-2.0
// Where the settings file and the daily log files live.
#pragma once

#include <QString>

struct TAppPaths {
  QString ExeDir;                // folder of the executable, without a trailing separator
  QString SettingsFile;          // .../NXFWLoader.ini
  QString LogsFolder;            // .../Logs (created by the log writer when needed)
  bool UsesUserFolders = false;  // true: the executable's folder is not for the program's data
};

// Beside the executable when its folder is writable, the user's own and
// writable by nobody else, and not a system folder (a copy run where the user
// unpacked it), else in the per-user folders: the settings file in
// QStandardPaths::AppConfigLocation, the logs in AppLocalDataLocation/Logs.
// The settings folder is created (owner-only) when the per-user folders are
// chosen.
// Needs the QCoreApplication (for the executable's folder and the
// application name that the per-user folders are named after).
TAppPaths ResolveAppPaths();

// The same decision for a given executable folder.
TAppPaths ResolveAppPathsFor(const QString& exeDir);
