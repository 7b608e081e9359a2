// SPDX-License-Identifier: Apache-2.0
// Which recorded updates a listing shows, and the same choice as the
// condition of an SQL statement: the statement's text holds placeholders
// only, every value the user chose is bound to them.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;

enum class THistoryOutcome { Any, Succeeded, Failed };

struct THistoryFilter {
  QStringList Serials;              // any of these serial texts; empty: every device
  std::optional<QDateTime> Since;   // started at or after
  std::optional<QDateTime> Before;  // started before
  THistoryOutcome Outcome = THistoryOutcome::Any;
  QStringList Stations;  // any of these stations; empty: every station
};

struct THistoryFilterSql {
  QString Where;  // empty, or " WHERE " and the conditions
  std::vector<std::pair<QString, QVariant>> Values;

  // Prepares `sql` (which ends in this condition), binds the values and
  // runs it; false with the database's text.
  bool Exec(QSqlQuery& query, const QString& sql, QString& error) const;
};

// The filter over the history's columns (serial_text, started_at,
// result_code, station).
THistoryFilterSql FilterSql(const THistoryFilter& filter);
