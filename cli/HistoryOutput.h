// How nxfwflash shows recorded updates: a table for people at a terminal,
// CSV for spreadsheets, JSON lines for scripts. The fields and their names
// are kept stable.
#pragma once

#include <vector>

#include "history/UpdateRecord.h"

class QTextStream;

enum class THistoryStyle { Table, Csv, Json };

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style, QTextStream& out);
