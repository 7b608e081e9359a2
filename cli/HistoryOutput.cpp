#include "cli/HistoryOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <functional>

#include "cli/PrintableText.h"

namespace {

QString Hex(std::uint32_t value) {
  return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString Seconds(std::int64_t ms) {
  return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

// One field of the CSV and JSON forms; a text or a number.
struct TField {
  const char* Name;
  std::function<QJsonValue(const TUpdateRecord&)> Value;
};

const std::array<TField, 27>& Fields() {
  static const std::array<TField, 27> fields{{
      {"id", [](const TUpdateRecord& r) { return QJsonValue(r.Id); }},
      {"startedAt",
       [](const TUpdateRecord& r) { return QJsonValue(HistoryTimeText(r.StartedAt)); }},
      {"endedAt", [](const TUpdateRecord& r) { return QJsonValue(HistoryTimeText(r.EndedAt)); }},
      {"station", [](const TUpdateRecord& r) { return QJsonValue(r.Station); }},
      {"library", [](const TUpdateRecord& r) { return QJsonValue(r.Library); }},
      {"serial", [](const TUpdateRecord& r) { return QJsonValue(r.SerialText); }},
      {"number", [](const TUpdateRecord& r) { return QJsonValue(r.SerialNumber); }},
      {"processor", [](const TUpdateRecord& r) { return QJsonValue(Hex(r.ProcessorId)); }},
      {"sectorTable", [](const TUpdateRecord& r) { return QJsonValue(r.SectorTable); }},
      {"bootloader", [](const TUpdateRecord& r) { return QJsonValue(r.BootloaderVersion); }},
      {"firmwareBefore", [](const TUpdateRecord& r) { return QJsonValue(r.FirmwareBefore); }},
      {"imageVersion", [](const TUpdateRecord& r) { return QJsonValue(r.ImageVersion); }},
      {"imageDate", [](const TUpdateRecord& r) { return QJsonValue(r.ImageDate); }},
      {"imageSha256", [](const TUpdateRecord& r) { return QJsonValue(r.ImageSha256); }},
      {"imageSource", [](const TUpdateRecord& r) { return QJsonValue(r.ImageSource); }},
      {"ok", [](const TUpdateRecord& r) { return QJsonValue(r.Succeeded()); }},
      {"code", [](const TUpdateRecord& r) { return QJsonValue(r.ResultCode); }},
      {"lastResponse",
       [](const TUpdateRecord& r) { return QJsonValue(static_cast<qint64>(r.LastResponse)); }},
      {"message", [](const TUpdateRecord& r) { return QJsonValue(r.Message); }},
      {"elapsedMs",
       [](const TUpdateRecord& r) { return QJsonValue(static_cast<qint64>(r.ElapsedMs)); }},
      {"sectorsWritten", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsWritten); }},
      {"sectorsSkipped", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsSkipped); }},
      {"sectorsProtected", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsProtected); }},
      {"stoppedBy", [](const TUpdateRecord& r) { return QJsonValue(UpdateStopText(r.StoppedBy)); }},
      // Added last, so that CSV readers that take columns by place go on working.
      {"port", [](const TUpdateRecord& r) { return QJsonValue(r.Port); }},
      {"imageApproved", [](const TUpdateRecord& r) { return QJsonValue(r.ImageApproved); }},
      {"portName", [](const TUpdateRecord& r) { return QJsonValue(r.PortName); }},
  }};
  return fields;
}

}  // namespace

QString CsvCell(const QJsonValue& value) {
  if (value.isBool()) {
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  if (value.isDouble()) {
    return QString::number(value.toInteger());
  }
  QString text = PrintableText(value.toString());
  if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front())) {
    text.prepend(QLatin1Char('\''));
  }
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))) {
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

namespace {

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
      WriteCsvRows(Fields(), records, out);
      break;
    case THistoryStyle::Json:
      WriteJsonRows("update", Fields(), records, out);
      break;
  }
  out.flush();
}
