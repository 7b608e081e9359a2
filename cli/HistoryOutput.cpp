#include "cli/HistoryOutput.h"

#include <QStringList>
#include <QTextStream>
#include <algorithm>

#include "core/PrintableText.h"
#include "history/HistoryCsv.h"
#include "history/HistoryFields.h"

namespace {

QString Seconds(std::int64_t ms) {
  return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

QString ResultText(const TUpdateRecord& r) {
  QString text =
      r.Succeeded()
          ? QStringLiteral("ok")
          : QStringLiteral("error %1 (last response %2)").arg(r.ResultCode).arg(r.LastResponse);
  if (r.StoppedBy != TUpdateStop::None) {
    text += QStringLiteral(", stopped: ") + UpdateStopText(r.StoppedBy);
  }
  return text;
}

void WriteTable(const std::vector<TUpdateRecord>& records, QTextStream& out) {
  std::vector<QStringList> rows;
  rows.push_back({QStringLiteral("started (UTC)"), QStringLiteral("station"),
                  QStringLiteral("library"), QStringLiteral("serial"), QStringLiteral("before"),
                  QStringLiteral("written"), QStringLiteral("result"), QStringLiteral("time")});
  for (const TUpdateRecord& r : records) {
    rows.push_back({r.StartedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    PrintableText(r.Station), PrintableText(r.Library), PrintableText(r.SerialText),
                    PrintableText(r.FirmwareBefore), PrintableText(r.ImageVersion), ResultText(r),
                    Seconds(r.ElapsedMs)});
  }
  std::vector<qsizetype> widths(rows.front().size(), 0);
  for (const QStringList& row : rows) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], row[i].size());
    }
  }
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
    }
    out << line << '\n';
  }
  out << records.size() << " update(s)\n";
}

}  // namespace

void WriteHistory(const std::vector<TUpdateRecord>& records, THistoryStyle style,
                  QTextStream& out) {
  switch (style) {
    case THistoryStyle::Table:
      WriteTable(records, out);
      break;
    case THistoryStyle::Csv:
      WriteHistoryCsv(records, out);
      break;
    case THistoryStyle::Json:
      WriteJsonRows("update", HistoryFields(), records, out);
      break;
  }
  out.flush();
}
