// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryDatabase.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

#include <libpq-fe.h>

#include "core/OwnerOnly.h"
#include "core/RegularFile.h"
#include "history/RecordSql.h"
#include "history/ServerAddress.h"
#include "history/ServerCallDeadline.h"
#include "history/SqlStatement.h"
#include "history/SqlTransaction.h"

namespace {

// How long a statement waits for another program's write to end.
constexpr const char* SqliteBusyTimeout = "QSQLITE_BUSY_TIMEOUT=2000";
// How long the server may take over one statement.
constexpr const char* ServerStatementTimeout = "SET statement_timeout = 15000";

// The file and the companions SQLite keeps beside it.
constexpr const char* FileSuffixes[] = {"", "-wal", "-shm", "-journal"};

// Something other than a regular file where the history's files belong.
// Told by name: a descriptor of a file SQLite holds open here, once closed,
// would take SQLite's locks on it with it.
bool NotARegularFile(const QString& path) {
  return !RegularFileOrNothing(path);
}

// The records name devices, stations and servers: a new file is made
// owner-only before SQLite opens it (its journals take the file's mode).
void CreateOwnerOnly(const QString& path) {
  if (!QFileInfo::exists(path)) {
    const TRegularFile made(path, TRegularFile::TAccess::Append);
  }
}

// A history of the user's own that an earlier version left readable to
// others is narrowed once it has proved to be one; a file that cannot be
// used is left as it was. By name, through no descriptor that could read
// it: SQLite holds the files open with its locks by now.
void NarrowToOwner(const QString& path) {
  for (const char* suffix : FileSuffixes) {
    KeepToOwner(path + QLatin1String(suffix));
  }
}

}  // namespace

THistoryDatabase::THistoryDatabase(QSqlDatabase db, TSqlDialect dialect)
    : Db(std::move(db)), SqlDialect(dialect) {}

THistoryDatabase::~THistoryDatabase() {
  const QString name = Db.connectionName();
  Db.close();
  Db = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

QString THistoryDatabase::NewConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("nxfw-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

std::unique_ptr<THistoryDatabase> THistoryDatabase::OpenFile(const QString& path, TAccess access,
                                                             QString& error) {
  for (const char* suffix : FileSuffixes) {
    if (NotARegularFile(path + QLatin1String(suffix))) {
      error = QStringLiteral("%1 is not a regular file").arg(path + QLatin1String(suffix));
      return nullptr;
    }
  }
  const bool readOnly = access == TAccess::ReadOnly;
  if (readOnly && !QFileInfo::exists(path)) {
    error = QStringLiteral("%1 does not exist").arg(path);
    return nullptr;
  }
  if (!readOnly && !MakeOwnerOnlyFolder(QFileInfo(path).absolutePath())) {
    error = QStringLiteral("its folder cannot be created");
    return nullptr;
  }
  if (!readOnly) {
    CreateOwnerOnly(path);
  }
  // The object owns the connection from here on, also when opening fails.
  std::unique_ptr<THistoryDatabase> history(new THistoryDatabase(
      QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), NewConnectionName()),
      TSqlDialect::Sqlite));
  if (!history->Db.isValid()) {
    error = QStringLiteral("the toolkit's SQLite driver is missing (Debian: libqt6sql6-sqlite)");
    return nullptr;
  }
  QString options = QLatin1String(SqliteBusyTimeout);
  if (readOnly) {
    options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  }
  history->Db.setDatabaseName(path);
  history->Db.setConnectOptions(options);
  if (!history->Db.open()) {
    error = history->Db.lastError().text();
    return nullptr;
  }
  if (readOnly) {
    // Reading is the first thing that finds a file that is no database.
    int version = 0;
    if (!ReadHistorySchemaVersion(history->Db, version, error)) {
      return nullptr;
    }
    if (version != HistorySchemaVersion) {
      error = QStringLiteral("its schema version is %1, this program reads %2")
                  .arg(version)
                  .arg(HistorySchemaVersion);
      return nullptr;
    }
    return history;
  }
  // A finished record is on disk when its commit returns; the write-ahead
  // log lets readers go on while a record is written.
  if (!ExecSql(history->Db, QStringLiteral("PRAGMA journal_mode = WAL"), error) ||
      !ExecSql(history->Db, QStringLiteral("PRAGMA synchronous = FULL"), error) ||
      !MigrateHistory(history->Db, TSqlDialect::Sqlite, error) ||
      !EnsureHistoryIndexes(history->Db, TSqlDialect::Sqlite, error)) {
    return nullptr;
  }
  NarrowToOwner(path);
  return history;
}

std::unique_ptr<THistoryDatabase> THistoryDatabase::OpenFileForReading(const QString& path,
                                                                       QString& error) {
  auto history = OpenFile(path, TAccess::ReadWrite, error);
  if (history == nullptr) {
    QString readOnlyError;
    history = OpenFile(path, TAccess::ReadOnly, readOnlyError);
  }
  return history;
}

std::unique_ptr<THistoryDatabase> THistoryDatabase::OpenServer(const TServerAddress& address,
                                                               const QString& applicationName,
                                                               QString& error,
                                                               TServerCallDeadline* deadline) {
  std::unique_ptr<THistoryDatabase> history(
      new THistoryDatabase(QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), NewConnectionName()),
                           TSqlDialect::Postgres));
  if (!history->Db.isValid()) {
    error = QStringLiteral("the toolkit's PostgreSQL driver is missing (Debian: libqt6sql6-psql)");
    return nullptr;
  }
  history->Db.setConnectOptions(address.ConnectOptions(applicationName));
  if (!history->Db.open()) {
    error = history->Db.lastError().text().trimmed();
    return nullptr;
  }
  std::optional<TServerCallDeadline::TGuard> guard;
  if (deadline != nullptr) {
    guard.emplace(*deadline, history->ServerSocket());
  }
  if (!ExecSql(history->Db, QLatin1String(ServerStatementTimeout), error) ||
      !ExecSql(history->Db, QStringLiteral("SET client_min_messages = warning"), error) ||
      !MigrateHistory(history->Db, TSqlDialect::Postgres, error) ||
      !EnsureHistoryIndexes(history->Db, TSqlDialect::Postgres, error)) {
    return nullptr;
  }
  return history;
}

int THistoryDatabase::ServerSocket() const {
  if (SqlDialect != TSqlDialect::Postgres || Db.driver() == nullptr) {
    return -1;
  }
  const QVariant handle = Db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) {
    return -1;
  }
  PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
  return connection != nullptr ? PQsocket(connection) : -1;
}

bool THistoryDatabase::StreamListingsInOrder(QString& error) {
  // A sort is still made where no index serves the order; it is only no
  // longer preferred to reading the index in order.
  return SqlDialect != TSqlDialect::Postgres ||
         ExecSql(Db, QStringLiteral("SET enable_sort = off"), error);
}

bool THistoryDatabase::LiftStatementTimeout(QString& error) {
  return SqlDialect != TSqlDialect::Postgres ||
         ExecSql(Db, QStringLiteral("SET statement_timeout = 0"), error);
}

bool THistoryDatabase::Append(std::span<const TUpdateRecord> records, QString& error) {
  TSqlTransaction transaction(Db, SqlDialect, error);
  if (!transaction.Begun()) {
    return false;
  }
  QSqlQuery insert(Db);
  if (!insert.prepare(InsertRecordSql)) {
    error = insert.lastError().text();
    return false;
  }
  for (const TUpdateRecord& record : records) {
    BindRecord(insert, record);
    if (!insert.exec()) {
      error = insert.lastError().text();
      return false;
    }
  }
  return transaction.Commit();
}

bool THistoryDatabase::LastOf(const QStringList& libraries, const QString& serialText,
                              std::optional<TUpdateRecord>& last, QString& error) {
  last.reset();
  QSqlQuery query(Db);
  query.setForwardOnly(true);
  QStringList placeholders;
  for (qsizetype i = 0; i < libraries.size(); ++i) {
    placeholders << QStringLiteral(":library%1").arg(i);
  }
  if (libraries.isEmpty()) {
    error = QStringLiteral("no library named");
    return false;
  }
  if (!query.prepare(QStringLiteral("SELECT ") + RecordColumnsSql +
                     QStringLiteral(" FROM update_history WHERE serial_text = :serial AND "
                                    "library IN (") +
                     placeholders.join(QStringLiteral(", ")) +
                     QStringLiteral(") ORDER BY ended_at DESC, seq DESC LIMIT 1"))) {
    error = query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":serial"), serialText);
  for (qsizetype i = 0; i < libraries.size(); ++i) {
    query.bindValue(placeholders[i], libraries[i]);
  }
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  if (query.next()) {
    last = ReadRecord(query);
  }
  return true;
}

THistoryRows::THistoryRows(std::unique_ptr<QSqlQuery> query)
    : Query(std::move(query)), Columns(std::make_unique<TRecordColumns>(*Query)) {}

THistoryRows::~THistoryRows() = default;

bool THistoryRows::Next(TUpdateRecord& record) {
  if (!Query->next()) {
    if (Query->lastError().isValid()) {
      Failure = Query->lastError().text();
    }
    return false;
  }
  record = ReadRecord(*Query, *Columns);
  return true;
}

std::unique_ptr<THistoryRows> THistoryDatabase::Rows(const THistoryFilter& filter, QString& error) {
  const THistoryFilterSql where = FilterSql(filter);
  auto query = std::make_unique<QSqlQuery>(Db);
  // Forward only: the drivers then hand rows over as they come (the
  // server's one row at a time) instead of keeping the whole result. The
  // start index gives this order as it is: the first row comes without
  // sorting the table.
  query->setForwardOnly(true);
  if (!where.Exec(*query,
                  QStringLiteral("SELECT ") + RecordColumnsSql +
                      QStringLiteral(" FROM update_history") + where.Where +
                      QStringLiteral(" ORDER BY started_at, seq"),
                  error)) {
    return nullptr;
  }
  return std::unique_ptr<THistoryRows>(new THistoryRows(std::move(query)));
}

bool THistoryDatabase::Select(const THistoryFilter& filter, std::vector<TUpdateRecord>& records,
                              QString& error) {
  records.clear();
  const std::unique_ptr<THistoryRows> rows = Rows(filter, error);
  if (rows == nullptr) {
    return false;
  }
  TUpdateRecord record;
  while (rows->Next(record)) {
    records.push_back(std::move(record));
  }
  error = rows->Error();
  return error.isEmpty();
}

bool THistoryDatabase::Unsent(const QString& target, int limit, std::vector<TStoredRecord>& records,
                              QString& error) {
  records.clear();
  QSqlQuery query(Db);
  query.setForwardOnly(true);
  if (!query.prepare(QStringLiteral("SELECT ") + RecordColumnsSql +
                     QStringLiteral(" FROM update_history WHERE seq > COALESCE((SELECT last_seq "
                                    "FROM forward_mark WHERE target = :target), 0) ORDER BY seq "
                                    "LIMIT :limit"))) {
    error = query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":target"), target);
  query.bindValue(QStringLiteral(":limit"), limit);
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  while (query.next()) {
    records.push_back({query.value(QStringLiteral("seq")).toLongLong(), ReadRecord(query)});
  }
  return true;
}

bool THistoryDatabase::MarkSent(const QString& target, qint64 seq, QString& error) {
  TSqlTransaction transaction(Db, SqlDialect, error);
  if (!transaction.Begun()) {
    return false;
  }
  QSqlQuery query(Db);
  if (!query.prepare(QStringLiteral(
          "INSERT INTO forward_mark (target, last_seq) VALUES (:target, :seq) ON CONFLICT "
          "(target) DO UPDATE SET last_seq = CASE WHEN excluded.last_seq > forward_mark.last_seq "
          "THEN excluded.last_seq ELSE forward_mark.last_seq END"))) {
    error = query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":target"), target);
  query.bindValue(QStringLiteral(":seq"), seq);
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  return transaction.Commit();
}

bool THistoryDatabase::ProbeWrite(QString& error) {
  TSqlTransaction transaction(Db, SqlDialect, error);
  // A row rewritten as it was, and rolled back when the transaction ends
  // uncommitted: only a file that can be written takes it.
  return transaction.Begun() &&
         ExecSql(Db, QStringLiteral("UPDATE schema_version SET version = version"), error);
}
