// Recorded updates as CSV for spreadsheets: one header line with the fields'
// names, one line per record, CRLF line ends. Both front ends export through
// this, so a file from the window and one from nxfwflash read alike.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <vector>

#include "history/UpdateRecord.h"

// RFC 4180: a field with a comma, a quote or a line end goes in quotes. A
// text that a spreadsheet would take for a formula gets a leading apostrophe.
QString HistoryCsvCell(const QJsonValue& value);

// `rows` as CSV, one column per field (each with a Name and a Value(row)),
// the first line naming them; or as JSON lines of `type`, a member per field.
// The history's records and the approved images' list are written alike.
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
      cells << HistoryCsvCell(field.Value(row));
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

void WriteHistoryCsv(const std::vector<TUpdateRecord>& records, QTextStream& out);
