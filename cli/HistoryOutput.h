// SPDX-License-Identifier: Apache-2.0
// How nxfwflash shows recorded updates: a table for people at a terminal,
// CSV for spreadsheets, JSON lines for scripts. The fields and their names
// are kept stable.
#pragma once

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "history/UpdateRecord.h"

class QTextStream;

enum class THistoryStyle { Table, Csv, Json };

// A time in seconds with one decimal, e.g. "12.3 s".
QString SecondsText(std::int64_t ms);

// The records as they come, without keeping them: CSV and JSON print each at
// once (the first is flushed at once); the table sizes its columns by its
// first rows and prints from then on as they come, a longer cell widening
// only its own line.
class THistoryListing {
 public:
  THistoryListing(THistoryStyle style, QTextStream& out);
  THistoryListing(const THistoryListing&) = delete;
  THistoryListing& operator=(const THistoryListing&) = delete;

  void Add(const TUpdateRecord& record);
  // The table's rows still held and its count; everything flushed.
  void Finish();

  // How many rows the table sizes its columns by.
  static constexpr std::size_t TableSample = 200;

 private:
  // Widths from the rows held; prints and drops them.
  void SizeTable();
  void PrintTableRow(const QStringList& row);

  THistoryStyle Style;
  QTextStream& Out;
  std::size_t Count = 0;
  std::vector<QStringList> Held;  // the table's first rows, header first
  std::vector<qsizetype> Widths;  // empty until the table is sized
};

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style, QTextStream& out);
