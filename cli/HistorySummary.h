// SPDX-License-Identifier: Apache-2.0
// nxfwflash history --summary: the recorded updates totalled per group (all
// of them, or by day, station or image): attempts, successes, failures,
// yield and median time. Every record counts as an attempt; a device left
// alone as already done is a success with nothing written.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/HistoryOutput.h"
#include "history/HistoryGroups.h"
#include "history/UpdateRecord.h"

class QTextStream;

struct TSummaryGroup {
  QString Key;           // the day (local, YYYY-MM-DD), station, image SHA-256, or "all"
  QString ImageVersion;  // by image: the version it carries
  std::int64_t Attempts = 0;
  std::int64_t Succeeded = 0;
  std::int64_t Failed = 0;
  double Yield = 0;           // succeeded / attempts
  std::int64_t MedianMs = 0;  // of every attempt's time
};

class THistorySummary {
 public:
  explicit THistorySummary(TSummaryBy by);

  void Add(const TUpdateRecord& record);
  // A group the database has totalled; met in the order given, as records are.
  void AddGroup(THistoryGroupTotals totals);
  // The groups: days and stations in order, images as first met (oldest
  // first), one group "all" without --by (none for an empty history).
  std::vector<TSummaryGroup> Groups() const;
  void Write(THistoryStyle style, QTextStream& out) const;

 private:
  struct TTally {
    TSummaryGroup Group;
    // Each attempt's time, for the median: 8 bytes an attempt.
    std::vector<std::int64_t> Times;
  };

  TTally& TallyOf(const QString& key, const QString& imageVersion);

  TSummaryBy By;
  std::vector<TTally> Tallies;
  QHash<QString, std::size_t> ByKey;
};
