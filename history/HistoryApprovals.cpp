// SPDX-License-Identifier: Apache-2.0
// The approved images' table, on a shared server and in a station's copy.
// Every value is bound, never pasted into a statement.
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "history/HistoryDatabase.h"
#include "history/SqlTransaction.h"

namespace {

// ReadApproval fetches each value by these names, so a column left out here would read back as an
// invalid variant instead of failing.
const QString ApprovalColumns = QStringLiteral(
    "sha256, file_name, approved_at, approved_by, station, note, revoked_at, revoked_by");

// ReplaceApprovals runs this as it stands, where a repeated hash is an error; Approve appends an
// ON CONFLICT clause to it. The placeholders have to match the names BindApproval binds.
const QString InsertApprovalSql = QStringLiteral(
    "INSERT INTO image_approval (sha256, file_name, approved_at, approved_by, station, note,"
    " revoked_at, revoked_by) VALUES (:sha256, :file_name, :approved_at, :approved_by, :station,"
    " :note, :revoked_at, :revoked_by)");

// Never NULL: the columns are NOT NULL, and an empty text is a value.
QString NotNull(const QString& text) {
  // Qt binds a null QString as SQL NULL, hence the test for null and not for emptiness.
  return text.isNull() ? QStringLiteral("") : text;
}

void BindApproval(QSqlQuery& query, const TImageApproval& a) {
  query.bindValue(QStringLiteral(":sha256"), NotNull(a.Sha256));
  query.bindValue(QStringLiteral(":file_name"), NotNull(a.FileName));
  query.bindValue(QStringLiteral(":approved_at"), NotNull(HistoryTimeText(a.ApprovedAt)));
  query.bindValue(QStringLiteral(":approved_by"), NotNull(a.ApprovedBy));
  query.bindValue(QStringLiteral(":station"), NotNull(a.Station));
  query.bindValue(QStringLiteral(":note"), NotNull(a.Note));
  // A revocation whose time cannot be told still revokes in the copy.
  const QString revokedAt = HistoryTimeText(a.RevokedAt);
  query.bindValue(QStringLiteral(":revoked_at"), a.Revoked() && revokedAt.isEmpty()
                                                     ? QStringLiteral("revoked")
                                                     : NotNull(revokedAt));
  query.bindValue(QStringLiteral(":revoked_by"), NotNull(a.RevokedBy));
}

// What the server stamped, or the text a station's own file keeps.
QDateTime StoredTime(const QVariant& value) {
  // The value's own type decides, so ReadApproval serves both dialects without being told which
  // one it reads.
  if (value.typeId() == QMetaType::QDateTime) {
    return value.toDateTime().toUTC();
  }
  return HistoryTimeFromText(value.toString());
}

// The query must already stand on a row. Values are found by column name, so the order of the
// columns in the SELECT does not matter.
TImageApproval ReadApproval(const QSqlQuery& query) {
  const auto value = [&query](const char* name) { return query.value(QLatin1String(name)); };
  const auto text = [&value](const char* name) { return value(name).toString(); };
  TImageApproval a;
  a.Sha256 = text("sha256");
  a.FileName = text("file_name");
  a.ApprovedAt = StoredTime(value("approved_at"));
  a.ApprovedBy = text("approved_by");
  a.Station = text("station");
  a.Note = text("note");
  a.RevokedAt = StoredTime(value("revoked_at"));
  // Taken from the raw column and not from RevokedAt, which cannot carry a mark that is no time.
  a.IsRevoked = IsRevocation(value("revoked_at"));
  a.RevokedBy = text("revoked_by");
  return a;
}

// Sets `error` only on failure and leaves it alone on success, so callers can chain several
// statements with && and keep the first failure's text.
bool Run(QSqlQuery& query, QString& error) {
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  return true;
}

}  // namespace

// One row per hash: approving a known image again overwrites its file name, station and note and
// lifts a revocation. Each early return leaves the transaction uncommitted, which rolls the change
// back.
bool THistoryDatabase::Approve(TImageApproval& approval, QString& error) {
  TSqlTransaction transaction(Db, SqlDialect, error);
  if (!transaction.Begun()) {
    return false;
  }
  QSqlQuery query(Db);
  if (SqlDialect == TSqlDialect::Postgres) {
    // Who approves, and when, is the server's to say.
    query.prepare(
        QStringLiteral("INSERT INTO image_approval (sha256, file_name, station, note)"
                       " VALUES (:sha256, :file_name, :station, :note)"
                       " ON CONFLICT (sha256) DO UPDATE SET file_name = excluded.file_name,"
                       " station = excluded.station, note = excluded.note, revoked_at = NULL"
                       " RETURNING approved_at, approved_by"));
    // The caller's ApprovedAt and ApprovedBy are not sent; RETURNING brings the stored ones back
    // into `approval`.
    query.bindValue(QStringLiteral(":sha256"), NotNull(approval.Sha256));
    query.bindValue(QStringLiteral(":file_name"), NotNull(approval.FileName));
    query.bindValue(QStringLiteral(":station"), NotNull(approval.Station));
    query.bindValue(QStringLiteral(":note"), NotNull(approval.Note));
    if (!Run(query, error)) {
      return false;
    }
    // Read by position: 0 and 1 follow the order of the RETURNING list.
    if (query.next()) {
      approval.ApprovedAt = StoredTime(query.value(0));
      approval.ApprovedBy = query.value(1).toString();
    }
    // RETURNING does not cover the revocation, so the caller's value is brought in line with the
    // statement by hand. This happens before the commit: rely on `approval` only when the method
    // returns true.
    approval.RevokedAt = QDateTime();
    approval.IsRevoked = false;
    approval.RevokedBy.clear();
    return transaction.Commit();
  }
  query.prepare(
      InsertApprovalSql +
      QStringLiteral(" ON CONFLICT (sha256) DO UPDATE SET file_name = excluded.file_name,"
                     " approved_at = excluded.approved_at, approved_by = excluded.approved_by,"
                     " station = excluded.station, note = excluded.note, revoked_at = '',"
                     " revoked_by = ''"));
  // In a file the caller's own time and name are stored as given, and `approval` is not changed.
  BindApproval(query, approval);
  return Run(query, error) && transaction.Commit();
}

bool THistoryDatabase::Revoke(const QString& sha256, const QDateTime& at, const QString& by,
                              bool& found, QString& error) {
  // Cleared first, so that every failing path reports nothing found.
  found = false;
  TSqlTransaction transaction(Db, SqlDialect, error);
  if (!transaction.Begun()) {
    return false;
  }
  QSqlQuery query(Db);
  if (SqlDialect == TSqlDialect::Postgres) {
    // The server stamps the time and the login.
    query.prepare(
        QStringLiteral("UPDATE image_approval SET revoked_at = now()"
                       " WHERE sha256 = :sha256 AND revoked_at IS NULL"));
  } else {
    query.prepare(
        QStringLiteral("UPDATE image_approval SET revoked_at = :at, revoked_by = :by"
                       " WHERE sha256 = :sha256 AND revoked_at = ''"));
    query.bindValue(QStringLiteral(":at"), HistoryTimeText(at));
    query.bindValue(QStringLiteral(":by"), NotNull(by));
  }
  query.bindValue(QStringLiteral(":sha256"), sha256);
  if (!Run(query, error)) {
    return false;
  }
  // The WHERE clause matches only an approval still in force. Revoking one hash twice affects 1
  // row, then 0: the second call returns true with `found` false, and the first revocation's time
  // and name stay.
  found = query.numRowsAffected() > 0;
  return transaction.Commit();
}

// The return value says whether the question could be answered, `may` what the answer is. A file
// has no table privileges to ask about, so there it is yes at once.
bool THistoryDatabase::MayChangeApprovals(bool& may, QString& error) {
  may = true;
  if (SqlDialect != TSqlDialect::Postgres) {
    return true;
  }
  QSqlQuery query(Db);
  // Both rights are asked for because Approve's upsert needs INSERT and UPDATE; Revoke alone would
  // need only UPDATE.
  query.prepare(
      QStringLiteral("SELECT has_table_privilege('image_approval', 'INSERT')"
                     " AND has_table_privilege('image_approval', 'UPDATE')"));
  if (!Run(query, error) || !query.next()) {
    // Run sets a text when the statement fails, but a result without a row sets none, so one is
    // supplied here.
    error = error.isEmpty() ? QStringLiteral("the server did not answer") : error;
    return false;
  }
  may = query.value(0).toBool();
  return true;
}

bool THistoryDatabase::Approvals(TImageApprovals& approvals, QString& error) {
  approvals.clear();
  QSqlQuery query(Db);
  query.setForwardOnly(true);
  // The hash breaks ties between equal approval times, which keeps the order the same from one
  // listing to the next.
  query.prepare(QStringLiteral("SELECT ") + ApprovalColumns +
                QStringLiteral(" FROM image_approval ORDER BY approved_at, sha256"));
  if (!Run(query, error)) {
    return false;
  }
  while (query.next()) {
    approvals.push_back(ReadApproval(query));
  }
  return true;
}

// Opens no transaction of its own: the caller must hold one, as KeepApprovalCopy does. Otherwise
// an insert failing after the DELETE would leave the table empty or half filled.
bool THistoryDatabase::ReplaceApprovals(const TImageApprovals& approvals, QString& error) {
  QSqlQuery clear(Db);
  clear.prepare(QStringLiteral("DELETE FROM image_approval"));
  if (!Run(clear, error)) {
    return false;
  }
  QSqlQuery insert(Db);
  // Prepared once; each pass of the loop binds all the placeholders anew.
  insert.prepare(InsertApprovalSql);
  for (const TImageApproval& approval : approvals) {
    BindApproval(insert, approval);
    if (!Run(insert, error)) {
      return false;
    }
  }
  return true;
}

// The list and the mark naming its server and fetch time change in one transaction, so a failure
// at any step keeps the previous copy with its own mark.
bool THistoryDatabase::KeepApprovalCopy(const QString& target, const TImageApprovals& approvals,
                                        const QDateTime& fetchedAt, QString& error) {
  TSqlTransaction transaction(Db, SqlDialect, error);
  if (!transaction.Begun() || !ReplaceApprovals(approvals, error)) {
    return false;
  }
  // One server's copy at a time: a list of another server is not this one's.
  QSqlQuery clear(Db);
  clear.prepare(QStringLiteral("DELETE FROM approval_copy"));
  QSqlQuery mark(Db);
  mark.prepare(QStringLiteral(
      "INSERT INTO approval_copy (target, fetched_at) VALUES (:target, :fetched_at)"));
  mark.bindValue(QStringLiteral(":target"), target);
  mark.bindValue(QStringLiteral(":fetched_at"), HistoryTimeText(fetchedAt));
  // The order matters: clearing after marking would delete the new mark as well.
  return Run(clear, error) && Run(mark, error) && transaction.Commit();
}

bool THistoryDatabase::ApprovalCopy(const QString& target, TImageApprovals& approvals,
                                    QDateTime& fetchedAt, QString& error) {
  approvals.clear();
  fetchedAt = QDateTime();
  QSqlQuery mark(Db);
  mark.prepare(QStringLiteral("SELECT fetched_at FROM approval_copy WHERE target = :target"));
  mark.bindValue(QStringLiteral(":target"), target);
  if (!Run(mark, error)) {
    return false;
  }
  // No copy of this server is not an error: the result is true with an empty list and an invalid
  // `fetchedAt`. A valid `fetchedAt` with an empty list means the server had approved nothing.
  if (!mark.next()) {
    return true;
  }
  fetchedAt = HistoryTimeFromText(mark.value(0).toString());
  // Reads the whole table without naming the target, which is right only because KeepApprovalCopy
  // keeps a single server's list at a time.
  return Approvals(approvals, error);
}
