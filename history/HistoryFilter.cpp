// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryFilter.h"

#include <QSqlError>
#include <QSqlQuery>

#include "history/UpdateRecord.h"

namespace {

// "column IN (:name0, :name1, ...)" with each text bound.
void AddAnyOf(const QString& column, const QString& name, const QStringList& texts,
              QStringList& conditions, THistoryFilterSql& sql) {
  if (texts.isEmpty()) {
    // An empty list means no restriction, so it adds no condition; "IN ()" would be a syntax error
    // in PostgreSQL.
    return;
  }
  QStringList names;
  for (int i = 0; i < texts.size(); ++i) {
    // Two serials give ":serial0, :serial1". The caller's name keeps the placeholders of serials
    // and stations apart within one statement.
    names << QStringLiteral(":%1%2").arg(name).arg(i);
    sql.Values.emplace_back(names.back(), texts[i]);
  }
  conditions << QStringLiteral("%1 IN (%2)").arg(column, names.join(QStringLiteral(", ")));
}

}  // namespace

bool THistoryFilterSql::Exec(QSqlQuery& query, const QString& sql, QString& error) const {
  if (!query.prepare(sql)) {
    error = query.lastError().text();
    return false;
  }
  for (const auto& [name, value] : Values) {
    // Binding has to follow prepare, which starts the query afresh and drops values bound before
    // it.
    query.bindValue(name, value);
  }
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  return true;
}

THistoryFilterSql FilterSql(const THistoryFilter& filter) {
  THistoryFilterSql sql;
  QStringList conditions;
  AddAnyOf(QStringLiteral("serial_text"), QStringLiteral("serial"), filter.Serials, conditions,
           sql);
  AddAnyOf(QStringLiteral("station"), QStringLiteral("station"), filter.Stations, conditions, sql);
  // Stored times sort as the times do.
  if (filter.Since) {
    conditions << QStringLiteral("started_at >= :since");
    sql.Values.emplace_back(QStringLiteral(":since"), HistoryTimeText(*filter.Since));
  }
  if (filter.Before) {
    // The end is exclusive while the start is inclusive, so adjoining ranges share no record.
    conditions << QStringLiteral("started_at < :before");
    sql.Values.emplace_back(QStringLiteral(":before"), HistoryTimeText(*filter.Before));
  }
  switch (filter.Outcome) {
    case THistoryOutcome::Any:
      break;
    case THistoryOutcome::Succeeded:
      conditions << QStringLiteral("result_code = 0");
      break;
    case THistoryOutcome::Failed:
      conditions << QStringLiteral("result_code <> 0");
      break;
  }
  if (!conditions.isEmpty()) {
    // The leading space lets callers append this straight to a table name. One serial with the
    // outcome Failed gives " WHERE serial_text IN (:serial0) AND result_code <> 0".
    sql.Where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
  }
  return sql;
}
