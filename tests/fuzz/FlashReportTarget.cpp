// SPDX-License-Identifier: Apache-2.0
// nxfwflash's views for people and scripts, and the history's listings, fed
// texts as a device, a file or a database could give them. The input: seven
// texts apart by zero bytes (library, serial, firmware, bootloader, sector
// table, port, message), as UTF-8; then u8 percent, u8 flags. The port's
// name is the message's text for the device and the sector table's for the
// result.
// For people: no character that could steer a terminal, break a line or turn
// it around, every row with its columns, and each text shown so that it
// reads back as exactly itself. For scripts: every text exactly.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <cstdint>
#include <vector>

#include "cli/FlashReport.h"
#include "cli/HistoryOutput.h"
#include "core/PrintableText.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/ShownToPeople.h"

namespace {

QString NextText(TFuzzInput& input) {
  return QString::fromStdString(input.Until(0));
}

// Reads a shown text back: \\, \xHH, \uHHHH and \UHHHHHHHH.
QString ReadBack(const QString& shown) {
  QString text;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] != QLatin1Char('\\')) {
      text += shown[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < shown.size());
    const QChar kind = shown[++i];
    if (kind == QLatin1Char('\\')) {
      text += kind;
      continue;
    }
    const int digits = kind == QLatin1Char('x') ? 2 : kind == QLatin1Char('u') ? 4 : 8;
    FUZZ_CHECK(kind == QLatin1Char('x') || kind == QLatin1Char('u') || kind == QLatin1Char('U'));
    bool ok = false;
    const char32_t c = shown.mid(i + 1, digits).toUInt(&ok, 16);
    FUZZ_CHECK(ok);
    text += QString::fromUcs4(&c, 1);
    i += digits;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  std::vector<QString> texts;
  for (int i = 0; i < 7; ++i) {
    texts.push_back(NextText(input));
  }
  const int percent = input.U8() % 101;
  const std::uint8_t flags = input.U8();

  for (const QString& text : texts) {
    const QString shown = PrintableText(text);
    FUZZ_CHECK(ShownToPeople(shown, U""));
    // toUcs4 reads a lone surrogate as U+FFFD; the shown text keeps that.
    const QList<uint> points = text.toUcs4();
    FUZZ_CHECK(
        ReadBack(shown) ==
        QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()));
  }

  TDeviceRow row;
  row.Library = texts[0];
  row.Serial = texts[1];
  row.Firmware = texts[2];
  row.Bootloader = texts[3];
  row.SectorTable = texts[4];
  row.Port = texts[5];
  row.PortName = texts[6];
  row.Mode = QStringLiteral("bootloader");
  TDeviceProgress progress{texts[0], texts[1], 10, percent, 1000, (flags & 1) ? 500 : -1};
  TDeviceResult result;
  result.Library = texts[0];
  result.Serial = texts[1];
  result.Ok = (flags & 2) != 0;
  result.Message = texts[6];
  result.Port = texts[5];
  result.PortName = texts[4];

  for (const TReportStyle style :
       {TReportStyle::Plain, TReportStyle::Terminal, TReportStyle::Json}) {
    QString out;
    QString err;
    {
      QTextStream outStream(&out);
      QTextStream errStream(&err);
      const auto report = MakeFlashReport(style, outStream, errStream);
      report->Device(row);
      report->Progress(progress);
      report->Result(result);
      report->Note(ltError, DeviceName(row.Serial, row.Port, row.PortName), texts[6]);
      report->Notice(texts[6]);
      report->Summary({});
    }
    FUZZ_CHECK(ShownToPeople(err, U"\n"));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (style == TReportStyle::Json) {
      FUZZ_CHECK(lines.size() == 4);
      const QJsonObject device = QJsonDocument::fromJson(lines[0].toUtf8()).object();
      FUZZ_CHECK(device[QStringLiteral("serial")].toString() == row.Serial);
      FUZZ_CHECK(device[QStringLiteral("port")].toString() == row.Port);
      FUZZ_CHECK(device[QStringLiteral("portName")].toString() == row.PortName);
      const QJsonObject ended = QJsonDocument::fromJson(lines[2].toUtf8()).object();
      FUZZ_CHECK(ended[QStringLiteral("message")].toString() == result.Message);
      FUZZ_CHECK(ended[QStringLiteral("portName")].toString() == result.PortName);
      continue;
    }
    if (style == TReportStyle::Plain) {
      FUZZ_CHECK(ShownToPeople(out, U"\n\t"));
      // Header, device, progress, result, summary: the device's columns kept.
      FUZZ_CHECK(lines.size() == 5);
      FUZZ_CHECK(lines[1].count(QLatin1Char('\t')) == 9);
      FUZZ_CHECK(ReadBack(lines[1].section(QLatin1Char('\t'), 1, 1)) == row.Serial);
      continue;
    }
    // The terminal's own sequences only: three escape characters a rewrite.
    const QString withoutOwn =
        QString(out).remove(QRegularExpression(QStringLiteral("\\x1b\\[\\d+[AB]|\\x1b\\[2K|\\r")));
    FUZZ_CHECK(ShownToPeople(withoutOwn, U"\n\t"));
  }

  // The history's listings of a record holding the same texts.
  TUpdateRecord record;
  record.Station = texts[6];
  record.Library = texts[0];
  record.SerialText = texts[1];
  record.FirmwareBefore = texts[2];
  record.ImageVersion = texts[3];
  record.ImageSource = texts[5];
  record.Message = texts[6];
  for (const THistoryStyle style : {THistoryStyle::Table, THistoryStyle::Csv}) {
    QString out;
    {
      QTextStream stream(&out);
      WriteHistory({record}, style, stream);
    }
    FUZZ_CHECK(ShownToPeople(out, U"\r\n"));
    FUZZ_CHECK(out.count(QLatin1Char('\n')) == (style == THistoryStyle::Table ? 3 : 2));
  }
  return 0;
}
