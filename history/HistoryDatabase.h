// SPDX-License-Identifier: Apache-2.0
// One connection to an update history: the local SQLite file or a shared
// PostgreSQL server, with the same tables in both. A connection belongs to
// the thread that opened it and is used there only.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "history/HistoryFilter.h"
#include "history/HistorySchema.h"
#include "history/ImageApproval.h"
#include "history/UpdateRecord.h"

struct TServerAddress;
class TServerCallDeadline;

class QSqlQuery;
struct TRecordColumns;

// A listing read one record at a time, in its order, without holding the
// rows: the memory it takes does not grow with the history. It belongs to
// the connection it came from and must end before it.
class THistoryRows {
 public:
  ~THistoryRows();
  THistoryRows(const THistoryRows&) = delete;
  THistoryRows& operator=(const THistoryRows&) = delete;

  // The next record; false at the end, or when the database failed (Error()
  // then says why).
  bool Next(TUpdateRecord& record);
  const QString& Error() const { return Failure; }

 private:
  friend class THistoryDatabase;
  explicit THistoryRows(std::unique_ptr<QSqlQuery> query);

  std::unique_ptr<QSqlQuery> Query;
  std::unique_ptr<TRecordColumns> Columns;
  QString Failure;
};

// A record as the local file holds it, with its place in the file's order.
struct TStoredRecord {
  qint64 Seq = 0;
  TUpdateRecord Record;
};

class THistoryDatabase {
 public:
  enum class TAccess {
    ReadWrite,  // created when missing, brought up to this program's schema
    ReadOnly,   // must exist and be at this program's schema; never written
  };

  // The local history file. Only a regular file (or none, for ReadWrite) is
  // opened: anything else in its place could block the thread for good.
  static std::unique_ptr<THistoryDatabase> OpenFile(const QString& path, TAccess access,
                                                    QString& error);
  // The local history file to be read: brought up to this program's schema
  // where it can be written, otherwise read as it is when it is at that
  // schema. `error` says why it cannot be opened for writing.
  static std::unique_ptr<THistoryDatabase> OpenFileForReading(const QString& path, QString& error);
  // A shared server, brought up to this program's schema. With `deadline`,
  // the statements that bring it up are held to it too (connecting is held
  // to the connection's own time-out).
  static std::unique_ptr<THistoryDatabase> OpenServer(const TServerAddress& address,
                                                      const QString& applicationName,
                                                      QString& error,
                                                      TServerCallDeadline* deadline = nullptr);
  ~THistoryDatabase();

  THistoryDatabase(const THistoryDatabase&) = delete;
  THistoryDatabase& operator=(const THistoryDatabase&) = delete;

  TSqlDialect Dialect() const { return SqlDialect; }
  // The socket of a server connection; -1 for the file or when there is none.
  int ServerSocket() const;
  // The connection itself, for the toolkit's models; on this thread only.
  QSqlDatabase Connection() const { return Db; }

  // A server's statements are otherwise cut off after a while; a listing
  // read at its reader's pace may need longer. Nothing for the file.
  bool LiftStatementTimeout(QString& error);
  // For a connection that streams listings: the server reads them in the
  // order of the start index rather than sorting the whole table first, so
  // that the first row comes at once however large the history. Nothing for
  // the file, whose planner does so already.
  bool StreamListingsInOrder(QString& error);

  // Stores the records in one transaction, in order; a record whose id is
  // there already is left as it is.
  bool Append(std::span<const TUpdateRecord> records, QString& error);
  // The device's latest record by the time it ended, if any, under any of
  // the `libraries` (the links that reach the same chip).
  bool LastOf(const QStringList& libraries, const QString& serialText,
              std::optional<TUpdateRecord>& last, QString& error);
  // The records the filter lets through, oldest first (by start, then in
  // the order stored), as they are read; null when the query cannot run.
  std::unique_ptr<THistoryRows> Rows(const THistoryFilter& filter, QString& error);
  // The same, all at once.
  bool Select(const THistoryFilter& filter, std::vector<TUpdateRecord>& records, QString& error);

  // The local file as an outbox for the server `target`: the records not yet
  // sent there, in the order they were stored, at most `limit`.
  bool Unsent(const QString& target, int limit, std::vector<TStoredRecord>& records,
              QString& error);
  // Everything up to `seq` has reached `target`; one transaction.
  bool MarkSent(const QString& target, qint64 seq, QString& error);

  // Writes to the file and takes it back: whether it can be written now.
  bool ProbeWrite(QString& error);

  // The approved images (HistoryApprovals.cpp). On a server: the list
  // itself. Approving an image listed already approves it afresh (a revoked
  // one included); revoking one not listed, or revoked already, sets
  // `found` false and changes nothing.
  // On a server, who approved or revoked and when is the server's own stamp
  // (its login and clock): `at`, `by` and the approval's ApprovedAt and
  // ApprovedBy are not sent, and `approval` comes back with the stamp.
  bool Approve(TImageApproval& approval, QString& error);
  bool Revoke(const QString& sha256, const QDateTime& at, const QString& by, bool& found,
              QString& error);
  // Whether this login may approve and revoke images (always, in a file).
  bool MayChangeApprovals(bool& may, QString& error);
  bool Approvals(TImageApprovals& approvals, QString& error);
  // In a station's own file: its copy of the list of the server `target`,
  // replaced whole in one transaction, and when it was taken. `fetchedAt`
  // is invalid when the file holds no copy of that server's list.
  bool KeepApprovalCopy(const QString& target, const TImageApprovals& approvals,
                        const QDateTime& fetchedAt, QString& error);
  bool ApprovalCopy(const QString& target, TImageApprovals& approvals, QDateTime& fetchedAt,
                    QString& error);

 private:
  THistoryDatabase(QSqlDatabase db, TSqlDialect dialect);
  bool ReplaceApprovals(const TImageApprovals& approvals, QString& error);
  static QString NewConnectionName();

  QSqlDatabase Db;
  TSqlDialect SqlDialect;
};
