// SPDX-License-Identifier: Apache-2.0
// Where a program's update history goes: the local file where the daily
// logs' folder is, and a shared server when the settings name one.
#pragma once

#include <QString>

struct TAppPaths;

// The local history file's name. It sits beside the Logs folder (beside the
// executable, or in the per-user data folder), not in it: old logs get
// cleared out, the history must not go with them.
inline constexpr const char* HistoryFileName = "history.sqlite";

struct THistoryOptions {
  QString File;             // the local history file
  QString ServerText;       // connection text of a shared server; empty: none
  QString Station;          // this computer's name in the records
  QString ApplicationName;  // how the server lists this program's connection
};

// From the settings file's [HISTORY] section: Database= (a shared server)
// and Station= (the host name when not set).
THistoryOptions ReadHistoryOptions(const TAppPaths& paths);
