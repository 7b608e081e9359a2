// SPDX-License-Identifier: Apache-2.0
// How a record goes into the history's table and comes back out: the
// statements' texts, with every value bound, never pasted in.
#pragma once

#include <QString>
#include <vector>

#include "history/UpdateRecord.h"

class QSqlQuery;

// Inserts one record; a record whose id is stored already is left alone, so
// sending a record twice stores it once.
extern const QString InsertRecordSql;
// The same into another table of the history's columns, which must hold
// record_id unique.
QString InsertRecordSqlInto(const QString& table);
// The columns a stored record is read from, in select lists.
extern const QString RecordColumnsSql;

void BindRecord(QSqlQuery& query, const TUpdateRecord& record);
// The record of the query's current row (selected with RecordColumnsSql).
// Values that do not fit a field (a database is outside input) are read as
// their nearest fitting value, never trusted blindly.
TUpdateRecord ReadRecord(const QSqlQuery& query);

// Where each field of a record is in a query's rows: found once per query,
// so that reading many rows does not look every column up by name again.
struct TRecordColumns {
  explicit TRecordColumns(const QSqlQuery& query);
  static constexpr int Count = 27;  // the record's fields and seq
  int Index[Count];
};
TUpdateRecord ReadRecord(const QSqlQuery& query, const TRecordColumns& columns);
// Every row left in an executed query, appended as records.
void ReadRecords(QSqlQuery& query, std::vector<TUpdateRecord>& records);
