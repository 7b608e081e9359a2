// SPDX-License-Identifier: Apache-2.0
#include "cli/HistoryOutput.h"

#include <QStringList>
#include <QTextStream>
#include <algorithm>

#include "core/PrintableText.h"
#include "history/HistoryCsv.h"
#include "history/HistoryFields.h"

namespace {

// Turns update records into rows for a table, CSV or JSON lines. The constructor writes or holds
// the header, Add takes one record at a time, and Finish has to come last because a short table is
// still held in memory until then. CSV and JSON rows go straight to the stream. Table rows collect
// in Held until SizeTable fixes the column widths, and an empty Widths is what tells Add and
// Finish that this has not happened yet.
QString ResultText(const TUpdateRecord& r) {
  QString text =
      r.Succeeded()
          ? QStringLiteral("ok")
          : QStringLiteral("error %1 (last response %2)").arg(r.ResultCode).arg(r.LastResponse);
  if (r.StoppedBy != TUpdateStop::None) {
    // Added to either result, so a stopped update still shows its code and last response in front.
    text += QStringLiteral(", stopped: ") + UpdateStopText(r.StoppedBy);
  }
  return text;
}

QStringList TableHeader() {
  return {QStringLiteral("started (UTC)"), QStringLiteral("station"), QStringLiteral("library"),
          QStringLiteral("serial"),        QStringLiteral("before"),  QStringLiteral("written"),
          QStringLiteral("result"),        QStringLiteral("time")};
}

QStringList TableRow(const TUpdateRecord& r) {
  return {r.StartedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          PrintableText(r.Station),
          PrintableText(r.Library),
          PrintableText(r.SerialText),
          PrintableText(r.FirmwareBefore),
          PrintableText(r.ImageVersion),
          ResultText(r),
          SecondsText(r.ElapsedMs)};
}

}  // namespace

QString SecondsText(std::int64_t ms) {
  // For example, 12345 ms becomes 12.345 and is shown as "12.3 s".
  return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

THistoryListing::THistoryListing(THistoryStyle style, QTextStream& out) : Style(style), Out(out) {
  if (Style == THistoryStyle::Csv) {
    Out << CsvHeaderLine(HistoryFields()) << "\r\n";
  } else if (Style == THistoryStyle::Table) {
    // Held as the first row so that the titles count towards the column widths and SizeTable
    // always has a front row to take the column count from.
    Held.push_back(TableHeader());
  }
}

void THistoryListing::Add(const TUpdateRecord& record) {
  ++Count;
  switch (Style) {
    case THistoryStyle::Csv:
      Out << CsvRowLine(HistoryFields(), record) << "\r\n";
      break;
    case THistoryStyle::Json:
      Out << JsonRowLine("update", HistoryFields(), record) << '\n';
      break;
    case THistoryStyle::Table:
      if (!Widths.empty()) {
        PrintTableRow(TableRow(record));
        break;
      }
      Held.push_back(TableRow(record));
      // The header counts too: the 200th record makes 201 rows held, which exceeds 200, so the
      // table is sized by the header and 200 records.
      if (Held.size() > TableSample) {
        SizeTable();
      }
      return;
  }
  // The first row is out at once; later ones as the stream's buffer fills.
  if (Count == 1) {
    Out.flush();
  }
}

void THistoryListing::PrintTableRow(const QStringList& row) {
  QString line;
  for (qsizetype i = 0; i < row.size(); ++i) {
    // The last cell gets no padding, so lines don't end in spaces; leftJustified never cuts, so a
    // long cell just pushes the rest of its line right.
    line += i + 1 < row.size() ? row[i].leftJustified(Widths[i] + 2) : row[i];
  }
  Out << line << '\n';
}

void THistoryListing::SizeTable() {
  Widths.assign(Held.front().size(), 0);
  for (const QStringList& row : Held) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      Widths[i] = std::max(Widths[i], row[i].size());
    }
  }
  for (const QStringList& row : Held) {
    PrintTableRow(row);
  }
  Held.clear();
  Out.flush();
}

void THistoryListing::Finish() {
  if (Style == THistoryStyle::Table) {
    // Still unsized when fewer than 200 records came; with none at all the header is printed
    // alone, followed by a count of 0.
    if (Widths.empty()) {
      SizeTable();
    }
    Out << Count << " update(s)\n";
  }
  Out.flush();
}

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style,
                  QTextStream& out) {
  THistoryListing listing(style, out);
  for (const TUpdateRecord& record : records) {
    listing.Add(record);
  }
  listing.Finish();
}
