// SPDX-License-Identifier: Apache-2.0
// One statement without values run on a history database.
#pragma once

#include <QString>

class QSqlDatabase;

// False with the database's text when the statement fails.
bool ExecSql(QSqlDatabase& db, const QString& sql, QString& error);
