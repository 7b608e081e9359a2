// SPDX-License-Identifier: Apache-2.0
// What a history database holds, read with plain SQL: the tests look at the
// stored columns themselves, not through the history's own reader.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>
#include <vector>

// A connection of its own to an SQLite file; closed with the object.
class TSqliteFile {
 public:
  explicit TSqliteFile(const QString& path);
  ~TSqliteFile();
  QSqlDatabase& Db() { return Connection; }
  bool IsOpen() const { return Connection.isOpen(); }

 private:
  QSqlDatabase Connection;
};

// Every row of update_history, oldest first, column by column.
std::vector<QVariantMap> StoredRows(QSqlDatabase& db);
std::vector<QVariantMap> StoredRows(const QString& sqliteFile);
// The schema version row; -1 when it cannot be read.
int StoredSchemaVersion(QSqlDatabase& db);
// Runs statements, each on its own; false (with the failing text) on the first failure.
bool RunSql(QSqlDatabase& db, const QStringList& statements, QString* failed = nullptr);
