// SPDX-License-Identifier: Apache-2.0
// What a window shows of the update history: this station's local file and
// the records a shared server gave, together as one table with each record
// once, filtered and counted per day in SQL for the toolkit's models. A
// browser belongs to the thread that made it, and never writes the file:
// the server's records are kept in a temporary table of its connection.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "history/HistoryFilter.h"
#include "history/UpdateRecord.h"

class THistoryDatabase;

class THistoryBrowser {
 public:
  THistoryBrowser();
  ~THistoryBrowser();

  THistoryBrowser(const THistoryBrowser&) = delete;
  THistoryBrowser& operator=(const THistoryBrowser&) = delete;

  // Opens the local file; a missing file holds no records yet. False with
  // `error` when the file cannot be read: the browser then holds the
  // server's records only.
  bool Open(const QString& file, QString& error);
  bool IsOpen() const { return Db.isOpen(); }

  // The server's records, in the server's order, in place of the ones it
  // gave before. A record that is in the file too is shown once.
  bool SetServerRecords(const std::vector<TUpdateRecord>& records, QString& error);

  // The records the filter lets through, oldest first (the server's before
  // the file's at the same start), with the record columns and the column
  // `source` (0 server, 1 local file). Executed; inactive on an error.
  QSqlQuery Records(const THistoryFilter& filter) const;
  // The same records counted per local day: the columns day
  // ("yyyy-MM-dd"), succeeded and failed, by day.
  QSqlQuery DailyCounts(const THistoryFilter& filter) const;
  // The records as values, for exporting.
  bool ReadRecords(const THistoryFilter& filter, std::vector<TUpdateRecord>& records,
                   QString& error) const;
  // Every station that has records, by name.
  QStringList Stations() const;

 private:
  bool OpenEmpty(QString& error);
  bool PrepareServerTable(QString& error);
  QSqlQuery Run(const QString& sql, const THistoryFilterSql& where) const;

  std::unique_ptr<THistoryDatabase> File;
  QSqlDatabase Db;
  QString OwnConnection;  // the in-memory database's, when there is no file
};
