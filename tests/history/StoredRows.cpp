// SPDX-License-Identifier: Apache-2.0
#include "StoredRows.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

TSqliteFile::TSqliteFile(const QString& path) {
  // Adding a connection under a name already in use would replace the earlier one, so each object
  // takes the next number.
  static QAtomicInt counter;
  Connection = QSqlDatabase::addDatabase(
      QStringLiteral("QSQLITE"),
      QStringLiteral("test-sqlite-%1").arg(counter.fetchAndAddRelaxed(1)));
  Connection.setDatabaseName(path);
  Connection.open();
}

TSqliteFile::~TSqliteFile() {
  const QString name = Connection.connectionName();
  Connection.close();
  // Qt wants no QSqlDatabase handle left on a connection when it is removed, so the member is
  // emptied first. The name was read before that, as an empty handle no longer has it.
  Connection = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

// A failed query gives the same empty result as an empty table.
std::vector<QVariantMap> StoredRows(QSqlDatabase& db) {
  std::vector<QVariantMap> rows;
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("SELECT * FROM update_history ORDER BY seq"))) {
    return rows;
  }
  while (query.next()) {
    QVariantMap row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
      row.insert(record.fieldName(i), query.value(i));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<QVariantMap> StoredRows(const QString& sqliteFile) {
  TSqliteFile file(sqliteFile);
  return StoredRows(file.Db());
}

// Gives -1 both when the query fails and when the table has no row.
int StoredSchemaVersion(QSqlDatabase& db) {
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
    return -1;
  }
  return query.value(0).toInt();
}

// Stops at the first failure. No transaction is opened here, so earlier statements are not rolled
// back by this function.
bool RunSql(QSqlDatabase& db, const QStringList& statements, QString* failed) {
  for (const QString& statement : statements) {
    QSqlQuery query(db);
    if (!query.exec(statement)) {
      if (failed != nullptr) {
        *failed = statement + QStringLiteral(": ") + query.lastError().text();
      }
      return false;
    }
  }
  return true;
}
