// SPDX-License-Identifier: Apache-2.0
#include "history/SqlTransaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

TSqlTransaction::TSqlTransaction(QSqlDatabase& db, TSqlDialect dialect, QString& error)
    : Db(db), Error(error) {
  Open = Run(dialect == TSqlDialect::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

TSqlTransaction::~TSqlTransaction() {
  if (Open) {
    QSqlQuery(Db).exec(QStringLiteral("ROLLBACK"));
  }
}

bool TSqlTransaction::Commit() {
  if (!Open) {
    return false;
  }
  Open = false;
  if (!Run("COMMIT")) {
    // A commit that failed may leave the transaction open (SQLite: busy).
    QSqlQuery(Db).exec(QStringLiteral("ROLLBACK"));
    return false;
  }
  return true;
}

bool TSqlTransaction::Run(const char* sql) {
  QSqlQuery query(Db);
  if (!query.exec(QString::fromLatin1(sql))) {
    Error = query.lastError().text();
    return false;
  }
  return true;
}
