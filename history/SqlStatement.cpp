// SPDX-License-Identifier: Apache-2.0
#include "history/SqlStatement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool ExecSql(QSqlDatabase& db, const QString& sql, QString& error) {
  QSqlQuery query(db);
  if (!query.exec(sql)) {
    error = query.lastError().text();
    return false;
  }
  return true;
}
