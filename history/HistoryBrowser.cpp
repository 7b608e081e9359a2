// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryBrowser.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>

#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"
#include "history/RecordSql.h"
#include "history/SqlStatement.h"

namespace {

// PrepareServerTable and RowsSql spell this name out in their own SQL, so a change here has to be
// made there too.
const QString ServerTable = QStringLiteral("temp.server_rows");

// Both sources as one: the server's rows in the order it gave them, then the
// file's that the server does not hold (yet), in the file's order.
QString RowsSql() {
  // If the server gave records A and B and the file holds B and C, the result is A and B with
  // source 0 and C with source 1. The column names come from the first SELECT, so the file's `1,
  // seq` appear as `source` and `place`.
  return QStringLiteral("WITH rows AS (SELECT ") + RecordColumnsSql +
         QStringLiteral(", 0 AS source, rowid AS place FROM temp.server_rows UNION ALL SELECT ") +
         RecordColumnsSql +
         QStringLiteral(
             ", 1, seq FROM main.update_history WHERE record_id NOT IN (SELECT record_id FROM "
             "temp.server_rows)) ");
}

}  // namespace

// Defined here and not in the header, where THistoryDatabase is only declared and the unique_ptr
// to it could not be destroyed.
THistoryBrowser::THistoryBrowser() = default;

THistoryBrowser::~THistoryBrowser() {
  // This handle must go before File, whose destructor removes the connection; Qt warns about
  // removing one that is still in use.
  Db = QSqlDatabase();
  File.reset();
  if (!OwnConnection.isEmpty()) {
    // The `false` keeps Qt from opening the connection just to close it. The temporary handle is
    // gone by the next statement, which removes the connection.
    QSqlDatabase::database(OwnConnection, false).close();
    QSqlDatabase::removeDatabase(OwnConnection);
  }
}

bool THistoryBrowser::Open(const QString& file, QString& error) {
  bool fileRead = true;
  if (QFileInfo::exists(file)) {
    // `error` may hold the failed read-write attempt's text even though the read-only one
    // succeeded, so only the pointer tells whether the file was read.
    File = THistoryDatabase::OpenFileForReading(file, error);
    fileRead = File != nullptr;
  }
  if (File != nullptr) {
    Db = File->Connection();
  } else {
    QString emptyError;
    // A separate text keeps the file's error from being overwritten. After an unreadable file the
    // browser goes on with an empty history, and Open still returns false.
    if (!OpenEmpty(emptyError)) {
      error = fileRead ? emptyError : error;
      return false;
    }
  }
  QString tableError;
  if (!PrepareServerTable(tableError)) {
    error = tableError;
    return false;
  }
  return fileRead;
}

// No file yet: an empty history in memory, with the same tables.
bool THistoryBrowser::OpenEmpty(QString& error) {
  // Shared by all browsers, so each gets a connection name of its own; two using one name would
  // replace each other's connection.
  static QAtomicInt counter;
  OwnConnection = QStringLiteral("nxfw-history-view-%1").arg(counter.fetchAndAddRelaxed(1));
  Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), OwnConnection);
  if (!Db.isValid()) {
    error = QStringLiteral("the toolkit's SQLite driver is missing (Debian: libqt6sql6-sqlite)");
    return false;
  }
  Db.setDatabaseName(QStringLiteral(":memory:"));
  if (!Db.open()) {
    error = Db.lastError().text();
    return false;
  }
  // Creates main.update_history, which PrepareServerTable copies and RowsSql reads, so the queries
  // need no case for a missing file.
  return MigrateHistory(Db, TSqlDialect::Sqlite, error);
}

bool THistoryBrowser::PrepareServerTable(QString& error) {
  // `WHERE 0` takes over the columns and no rows. CREATE TABLE AS copies no keys or constraints,
  // so the index below is what keeps a record_id unique.
  return ExecSql(
             Db,
             QStringLiteral("CREATE TEMP TABLE server_rows AS SELECT * FROM main.update_history "
                            "WHERE 0"),
             error) &&
         ExecSql(Db,
                 QStringLiteral("CREATE UNIQUE INDEX temp.server_rows_by_id ON server_rows "
                                "(record_id)"),
                 error);
}

// All or nothing: when any record fails, the rollback brings back the rows of the previous call.
bool THistoryBrowser::SetServerRecords(const std::vector<TUpdateRecord>& records, QString& error) {
  if (!Db.isOpen()) {
    error = QStringLiteral("no history is open");
    return false;
  }
  // A deferred transaction: only the temporary table is written, so the
  // file's write lock is never taken from the program's own writer.
  if (!Db.transaction()) {
    error = Db.lastError().text();
    return false;
  }
  const auto fail = [this, &error](const QString& text) {
    error = text;
    Db.rollback();
    return false;
  };
  QSqlQuery clear(Db);
  if (!clear.exec(QStringLiteral("DELETE FROM ") + ServerTable)) {
    return fail(clear.lastError().text());
  }
  QSqlQuery insert(Db);
  if (!insert.prepare(InsertRecordSqlInto(ServerTable))) {
    return fail(insert.lastError().text());
  }
  for (const TUpdateRecord& record : records) {
    BindRecord(insert, record);
    if (!insert.exec()) {
      return fail(insert.lastError().text());
    }
  }
  if (!Db.commit()) {
    return fail(Db.lastError().text());
  }
  return true;
}

// An error does not show in the return value: callers test isActive() or, like Stations, simply
// get no rows.
QSqlQuery THistoryBrowser::Run(const QString& sql, const THistoryFilterSql& where) const {
  QSqlQuery query(Db);
  QString error;  // the query's own lastError() keeps it
  where.Exec(query, sql, error);
  return query;
}

QSqlQuery THistoryBrowser::Records(const THistoryFilter& filter) const {
  const THistoryFilterSql where = FilterSql(filter);
  // `place` is a rowid for the server's rows and a seq for the file's. The two cannot be compared,
  // so `source` has to sort before it.
  return Run(RowsSql() + QStringLiteral("SELECT * FROM rows") + where.Where +
                 QStringLiteral(" ORDER BY started_at, source, place"),
             where);
}

QSqlQuery THistoryBrowser::DailyCounts(const THistoryFilter& filter) const {
  const THistoryFilterSql where = FilterSql(filter);
  // Stored times are UTC; a day is the user's local day.
  return Run(RowsSql() +
                 QStringLiteral("SELECT date(started_at, 'localtime') AS day, SUM(result_code = 0) "
                                "AS succeeded, SUM(result_code <> 0) AS failed FROM rows") +
                 where.Where + QStringLiteral(" GROUP BY day ORDER BY day"),
             where);
}

bool THistoryBrowser::ReadRecords(const THistoryFilter& filter, std::vector<TUpdateRecord>& records,
                                  QString& error) const {
  records.clear();
  QSqlQuery query = Records(filter);
  if (!query.isActive()) {
    error = query.lastError().text();
    return false;
  }
  ::ReadRecords(query, records);
  return true;
}

QStringList THistoryBrowser::Stations() const {
  QStringList stations;
  // The empty filter adds no condition. A failed query gives an empty list and no error.
  QSqlQuery query =
      Run(RowsSql() + QStringLiteral("SELECT DISTINCT station FROM rows ORDER BY station"), {});
  while (query.next()) {
    stations << query.value(0).toString();
  }
  return stations;
}
