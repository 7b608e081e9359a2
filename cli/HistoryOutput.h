// How nxfwflash shows recorded updates: a table for people at a terminal,
// CSV for spreadsheets, JSON lines for scripts. The fields and their names
// are kept stable.
#pragma once

#include <vector>

#include "history/UpdateRecord.h"

class QJsonValue;
class QTextStream;

enum class THistoryStyle { Table, Csv, Json };

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style, QTextStream& out);

// One CSV cell (RFC 4180): a field with a comma, a quote or a line end goes
// in quotes. A text that a spreadsheet would take for a formula gets a
// leading apostrophe.
QString CsvCell(const QJsonValue& value);
