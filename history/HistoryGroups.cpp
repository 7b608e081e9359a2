// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryGroups.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <tuple>

#include "history/UpdateRecord.h"

namespace {

// What a group is known by in SQL. A day is local, which neither database
// knows the same way: the records are grouped by their minute (UTC), each
// minute then falls in one local day.
QString KeySql(THistoryGrouping by) {
  switch (by) {
    case THistoryGrouping::Day:
      return QStringLiteral("substr(started_at, 1, 16)");
    case THistoryGrouping::Station:
      return QStringLiteral("station");
    case THistoryGrouping::Image:
      return QStringLiteral("image_sha256");
    case THistoryGrouping::All:
      break;
  }
  return QStringLiteral("''");
}

// The filter with one more condition.
THistoryFilterSql Narrowed(THistoryFilterSql sql, const QString& condition) {
  sql.Where +=
      (sql.Where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + condition;
  return sql;
}

// The statements of one summary read one state of the history: a record
// stored meanwhile counts in all of them or in none. Ends in a rollback;
// nothing is written.
class TReadSnapshot {
 public:
  TReadSnapshot(QSqlDatabase db, QString& error) : Db(db) {
    QSqlQuery begin(Db);
    Open = begin.exec(Db.driverName() == QLatin1String("QPSQL")
                          ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                          : QStringLiteral("BEGIN"));
    if (!Open) {
      error = begin.lastError().text();
    }
  }
  ~TReadSnapshot() {
    if (Open) {
      QSqlQuery(Db).exec(QStringLiteral("ROLLBACK"));
    }
  }
  TReadSnapshot(const TReadSnapshot&) = delete;
  TReadSnapshot& operator=(const TReadSnapshot&) = delete;

  bool Begun() const { return Open; }

 private:
  QSqlDatabase Db;
  bool Open = false;
};

struct TFirstMet {
  QString Start;
  qint64 Seq = 0;
};

// The version an image's first record carries, and where that record lies.
// `first` holds the image's first start and gets the record's place.
bool FirstOfImage(QSqlDatabase db, const THistoryFilterSql& where, const QString& sha256,
                  THistoryGroupTotals& group, TFirstMet& first, QString& error) {
  THistoryFilterSql sql =
      Narrowed(where, QStringLiteral("started_at = :first_start AND image_sha256 = :first_image"));
  sql.Values.emplace_back(QStringLiteral(":first_start"), first.Start);
  sql.Values.emplace_back(QStringLiteral(":first_image"), sha256);
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!sql.Exec(query,
                QStringLiteral("SELECT image_version, seq FROM update_history") + sql.Where +
                    QStringLiteral(" ORDER BY seq LIMIT 1"),
                error)) {
    return false;
  }
  if (query.next()) {
    group.ImageVersion = query.value(0).toString();
    first.Seq = query.value(1).toLongLong();
  }
  return true;
}

}  // namespace

bool GroupHistory(QSqlDatabase db, const THistoryFilter& filter, THistoryGrouping by,
                  std::vector<THistoryGroupTotals>& groups, QString& error) {
  groups.clear();
  const TReadSnapshot snapshot(db, error);
  if (!snapshot.Begun()) {
    return false;
  }
  const THistoryFilterSql where = FilterSql(filter);
  const QString key = KeySql(by);
  QSqlQuery totals(db);
  totals.setForwardOnly(true);
  if (!where.Exec(
          totals,
          QStringLiteral("SELECT ") + key +
              QStringLiteral(", COUNT(*), SUM(CASE WHEN result_code = 0 THEN 1 ELSE 0 "
                             "END), MIN(started_at) FROM update_history") +
              where.Where +
              (by == THistoryGrouping::All ? QString() : QStringLiteral(" GROUP BY ") + key),
          error)) {
    return false;
  }
  // Each SQL key's group; several minutes share a day.
  QHash<QString, std::size_t> groupOf;
  QHash<QString, std::size_t> byName;
  std::vector<TFirstMet> firsts;
  while (totals.next()) {
    const std::int64_t attempts = totals.value(1).toLongLong();
    if (attempts == 0) {
      continue;  // the one row of an empty history without grouping
    }
    const QString sqlKey = totals.value(0).toString();
    QString name;
    switch (by) {
      case THistoryGrouping::Day:
        // The day as --since and --until take it: local.
        name = HistoryTimeFromText(totals.value(3).toString())
                   .toLocalTime()
                   .date()
                   .toString(Qt::ISODate);
        break;
      case THistoryGrouping::All:
        name = QStringLiteral("all");
        break;
      default:
        name = sqlKey;
    }
    auto found = byName.constFind(name);
    if (found == byName.constEnd()) {
      found = byName.insert(name, groups.size());
      groups.push_back({});
      groups.back().Key = name;
      // By image, one group per key: its first start, for its first record.
      firsts.push_back({totals.value(3).toString(), 0});
    }
    groupOf.insert(sqlKey, *found);
    THistoryGroupTotals& group = groups[*found];
    group.Attempts += attempts;
    group.Succeeded += totals.value(2).toLongLong();
  }
  if (totals.lastError().isValid()) {
    error = totals.lastError().text();
    return false;
  }
  totals.finish();
  // A server answers one statement at a time: the first records are looked
  // up once the totals are all read.
  if (by == THistoryGrouping::Image) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!FirstOfImage(db, where, groups[i].Key, groups[i], firsts[i], error)) {
        return false;
      }
    }
  }

  // The medians: only the group and the time of each record.
  for (THistoryGroupTotals& group : groups) {
    group.Times.reserve(static_cast<std::size_t>(group.Attempts));
  }
  QSqlQuery times(db);
  times.setForwardOnly(true);
  if (!where.Exec(times,
                  QStringLiteral("SELECT ") + key +
                      QStringLiteral(", elapsed_ms FROM update_history") + where.Where,
                  error)) {
    return false;
  }
  while (times.next()) {
    const auto found = groupOf.constFind(times.value(0).toString());
    if (found != groupOf.constEnd()) {
      groups[*found].Times.push_back(times.value(1).toLongLong());
    }
  }
  if (times.lastError().isValid()) {
    error = times.lastError().text();
    return false;
  }

  if (by == THistoryGrouping::Image) {
    // Images as first met, oldest first.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&firsts](std::size_t a, std::size_t b) {
      return std::tie(firsts[a].Start, firsts[a].Seq) < std::tie(firsts[b].Start, firsts[b].Seq);
    });
    std::vector<THistoryGroupTotals> sorted;
    sorted.reserve(groups.size());
    for (const std::size_t i : order) {
      sorted.push_back(std::move(groups[i]));
    }
    groups = std::move(sorted);
  }
  return true;
}
