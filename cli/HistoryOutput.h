// How nxfwflash shows recorded updates: a table for people at a terminal,
// CSV for spreadsheets, JSON lines for scripts. The fields and their names
// are kept stable.
#pragma once

#include <vector>

#include "history/UpdateRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

enum class THistoryStyle { Table, Csv, Json };

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style, QTextStream& out);

// One CSV cell (RFC 4180): a field with a comma, a quote or a line end goes
// in quotes. A text that a spreadsheet would take for a formula gets a
// leading apostrophe.
QString CsvCell(const QJsonValue& value);

// `rows` as CSV, one column per field (each with a Name and a Value(row)),
// the first line naming them; or as JSON lines of `type`, a member per
// field.
template <class Fields, class Rows>
void WriteCsvRows(const Fields& fields, const Rows& rows, QTextStream& out) {
  QStringList header;
  for (const auto& field : fields) {
    header << QLatin1String(field.Name);
  }
  out << header.join(QLatin1Char(',')) << "\r\n";
  for (const auto& row : rows) {
    QStringList cells;
    for (const auto& field : fields) {
      cells << CsvCell(field.Value(row));
    }
    out << cells.join(QLatin1Char(',')) << "\r\n";
  }
}

template <class Fields, class Rows>
void WriteJsonRows(const char* type, const Fields& fields, const Rows& rows, QTextStream& out) {
  for (const auto& row : rows) {
    QJsonObject object{{QStringLiteral("type"), QLatin1String(type)}};
    for (const auto& field : fields) {
      object.insert(QLatin1String(field.Name), field.Value(row));
    }
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
  }
}
