// Recorded updates as CSV for spreadsheets: one header line with the fields'
// names, one line per record, CRLF line ends. Both front ends export through
// this, so a file from the window and one from nxfwflash read alike.
#pragma once

#include <QString>
#include <vector>

#include "history/UpdateRecord.h"

class QJsonValue;
class QTextStream;

// RFC 4180: a field with a comma, a quote or a line end goes in quotes. A
// text that a spreadsheet would take for a formula gets a leading apostrophe.
QString HistoryCsvCell(const QJsonValue& value);

void WriteHistoryCsv(const std::vector<TUpdateRecord>& records, QTextStream& out);
