// SPDX-License-Identifier: Apache-2.0
// A history's records totalled per group by the database itself (the file
// and a server alike): the counts are grouped in SQL; of each record only
// its time is read, for the group's median.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <vector>

#include "history/HistoryFilter.h"

enum class THistoryGrouping { All, Day, Station, Image };

struct THistoryGroupTotals {
  QString Key;           // the local day (YYYY-MM-DD), station, image SHA-256, or "all"
  QString ImageVersion;  // by image: the version its first record carries
  std::int64_t Attempts = 0;
  std::int64_t Succeeded = 0;
  std::vector<std::int64_t> Times;  // every attempt's time: 8 bytes an attempt
};

// The groups of the records the filter lets through; by image in the order
// first met (oldest first), otherwise in no particular order. No group for
// an empty history.
bool GroupHistory(QSqlDatabase db, const THistoryFilter& filter, THistoryGrouping by,
                  std::vector<THistoryGroupTotals>& groups, QString& error);
