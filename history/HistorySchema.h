// SPDX-License-Identifier: Apache-2.0
// The update history's tables, the same in the local SQLite file and on a
// PostgreSQL server, and their forward migrations. The schema's version is
// kept in the database itself; a database is brought up to this program's
// version in one transaction, never down.
#pragma once

#include <QString>

class QSqlDatabase;

enum class TSqlDialect { Sqlite, Postgres };

// The version this program writes and reads.
inline constexpr int HistorySchemaVersion = 5;

// The version the database holds: 0 for a database without the history's
// tables. False when it cannot be read.
bool ReadHistorySchemaVersion(QSqlDatabase& db, int& version, QString& error);

// Brings the database from its version up to `target` (at most
// HistorySchemaVersion), all steps in one transaction that also keeps other
// programs from migrating at the same time. A database newer than `target`
// is refused and left alone. False with `error` when the database could not
// be brought up to `target`.
bool MigrateHistory(QSqlDatabase& db, TSqlDialect dialect, QString& error,
                    int target = HistorySchemaVersion);

// Indexes that serve the listings, made where missing on every opening (they
// need no new schema version: older programs simply do not use them). In a
// transaction of its own; on a server under the migration lock.
bool EnsureHistoryIndexes(QSqlDatabase& db, TSqlDialect dialect, QString& error);
