// SPDX-License-Identifier: Apache-2.0
// Recorded updates as CSV for spreadsheets: one header line with the fields'
// names, one line per record, CRLF line ends. Both front ends export through
// this, so a file from the window and one from nxfwflash read alike.
#pragma once

#include <QByteArray>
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

// One line of `fields` (each with a Name and a Value(row)), without its end:
// the CSV header naming them, a row's CSV cells, or a row as a JSON object of
// `type` with a member per field. The history's records and the approved
// images' list are written alike, whole or row by row as they are read.
template <class Fields>
QString CsvHeaderLine(const Fields& fields) {
  QStringList header;
  for (const auto& field : fields) {
    header << QLatin1String(field.Name);
  }
  return header.join(QLatin1Char(','));
}

template <class Fields, class Row>
QString CsvRowLine(const Fields& fields, const Row& row) {
  QStringList cells;
  for (const auto& field : fields) {
    cells << HistoryCsvCell(field.Value(row));
  }
  return cells.join(QLatin1Char(','));
}

template <class Fields, class Row>
QByteArray JsonRowLine(const char* type, const Fields& fields, const Row& row) {
  QJsonObject object{{QStringLiteral("type"), QLatin1String(type)}};
  for (const auto& field : fields) {
    object.insert(QLatin1String(field.Name), field.Value(row));
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `rows` whole: CSV with CRLF line ends and its header first, or JSON lines.
template <class Fields, class Rows>
void WriteCsvRows(const Fields& fields, const Rows& rows, QTextStream& out) {
  out << CsvHeaderLine(fields) << "\r\n";
  for (const auto& row : rows) {
    out << CsvRowLine(fields, row) << "\r\n";
  }
}

template <class Fields, class Rows>
void WriteJsonRows(const char* type, const Fields& fields, const Rows& rows, QTextStream& out) {
  for (const auto& row : rows) {
    out << JsonRowLine(type, fields, row) << '\n';
  }
}

void WriteHistoryCsv(const std::vector<TUpdateRecord>& records, QTextStream& out);
