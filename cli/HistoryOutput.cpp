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

// One field of the CSV and JSON forms; a text or a number.
struct TField {
  const char* Name;
  std::function<QJsonValue(const TUpdateRecord&)> Value;
};

const std::array<TField, 25>& Fields() {
  static const std::array<TField, 25> fields{{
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
  }};
  return fields;
}

QString CsvCell(const QJsonValue& value) {
  if (value.isBool()) {
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  if (value.isDouble()) {
    return QString::number(value.toInteger());
  }
  return CsvText(value.toString());
}

QString CsvLine(const TUpdateRecord& record) {
  QStringList cells;
  for (const TField& field : Fields()) {
    cells << CsvCell(field.Value(record));
  }
  return cells.join(QLatin1Char(','));
}

QString CsvHeader() {
  QStringList header;
  for (const TField& field : Fields()) {
    header << QLatin1String(field.Name);
  }
  return header.join(QLatin1Char(','));
}

QByteArray JsonLine(const TUpdateRecord& record) {
  QJsonObject object{{QStringLiteral("type"), QStringLiteral("update")}};
  for (const TField& field : Fields()) {
    object.insert(QLatin1String(field.Name), field.Value(record));
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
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

QString CsvText(const QString& value) {
  QString text = PrintableText(value);
  if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front())) {
    text.prepend(QLatin1Char('\''));
  }
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))) {
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

QString SecondsText(std::int64_t ms) {
  return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

THistoryListing::THistoryListing(THistoryStyle style, QTextStream& out) : Style(style), Out(out) {
  if (Style == THistoryStyle::Csv) {
    Out << CsvHeader() << "\r\n";
  } else if (Style == THistoryStyle::Table) {
    Held.push_back(TableHeader());
  }
}

void THistoryListing::Add(const TUpdateRecord& record) {
  ++Count;
  switch (Style) {
    case THistoryStyle::Csv:
      Out << CsvLine(record) << "\r\n";
      break;
    case THistoryStyle::Json:
      Out << JsonLine(record) << '\n';
      break;
    case THistoryStyle::Table:
      if (!Widths.empty()) {
        PrintTableRow(TableRow(record));
        break;
      }
      Held.push_back(TableRow(record));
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
