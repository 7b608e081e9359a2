// SPDX-License-Identifier: Apache-2.0
// One transaction on a history database, rolled back unless committed. On
// SQLite it takes the write lock at once, so that two writers queue up at the
// start instead of one failing half-way.
#pragma once

#include <QString>

#include "history/HistorySchema.h"

class QSqlDatabase;

class TSqlTransaction {
 public:
  // `error` receives the database's text of a failed begin or commit.
  TSqlTransaction(QSqlDatabase& db, TSqlDialect dialect, QString& error);
  ~TSqlTransaction();

  TSqlTransaction(const TSqlTransaction&) = delete;
  TSqlTransaction& operator=(const TSqlTransaction&) = delete;

  bool Begun() const { return Open; }
  bool Commit();

 private:
  bool Run(const char* sql);

  QSqlDatabase& Db;
  QString& Error;
  bool Open = false;
};
