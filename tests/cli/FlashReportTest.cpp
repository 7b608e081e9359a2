// SPDX-License-Identifier: Apache-2.0
// nxfwflash's three views of a run fed a device whose texts are hostile:
// people see them escaped, one line per event with its columns in place;
// scripts get them exactly in JSON.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include "cli/FlashReport.h"

namespace {

// Runs one fixed series of events through the plain, terminal and JSON report styles and checks
// the text that lands in two in-memory streams. Feed makes the report, hands it a device row, a
// progress step, a result, an error note and an empty summary, and returns what went to standard
// output and standard error apart. The texts below are both the input and the yardstick: the JSON
// test wants them back unchanged, the other two want their escaped form. The placeholder test
// builds its own report because it needs other values.
const QString Serial = QStringLiteral("\x1b]0;PWN\a\x1b[31mX");
// ESC[1A moves the cursor up a line and ESC[2K clears that line, so printed raw this version would
// replace the line above it with "fake".
const QString Loader = QStringLiteral("NXSV-1.05\x1b[1A\x1b[2Kfake");
// Printed raw, the line feed would make STARTED look like a message of its own.
const QString Reply = QStringLiteral("Unknown device reply: \x1b[2J\tnext\nSTARTED");

// The tab in Firmware would shift the later columns and the line feed in Port would split the row.
// The backslash is there because it must come out doubled, or a device that sends the four
// characters \x09 would look the same as one that sends a tab.
TDeviceRow HostileRow() {
  TDeviceRow row;
  row.Library = QStringLiteral("ftdi");
  row.Serial = Serial;
  row.Number = -1;
  row.Mode = QStringLiteral("bootloader");
  row.Firmware = QStringLiteral("NXSV-10.70\t\\shifted");
  row.Bootloader = Loader;
  row.ProcessorId = 0x26013F37;
  row.SectorTable = QStringLiteral("E (sectors 10-29)");
  row.Port = QStringLiteral("1-1\n.4");
  return row;
}

TDeviceResult HostileResult() {
  TDeviceResult result;
  result.Library = QStringLiteral("ftdi");
  result.Serial = Serial;
  result.Number = -1;
  result.Message = QStringLiteral("Firmware version NXSV-10.70\r\x1b[2K");
  return result;
}

struct TReportOutput {
  QString Out;
  QString Err;
};

// The strings are declared before the streams that write into them and the report comes last, so
// the report goes first when the function ends and nothing is left pointing at a dead stream.
TReportOutput Feed(TReportStyle style) {
  TReportOutput output;
  QTextStream out(&output.Out);
  QTextStream err(&output.Err);
  const auto report = MakeFlashReport(style, out, err);
  report->Device(HostileRow());
  TDeviceProgress progress;
  progress.Library = QStringLiteral("ftdi");
  progress.Serial = Serial;
  progress.Sector = 10;
  progress.Percent = 50;
  report->Progress(progress);
  report->Result(HostileResult());
  report->Note(ltError, DeviceName(Serial, QStringLiteral("1-1.4")), Reply);
  report->Summary({});
  return output;
}

// Characters below 0x20 (or DEL) other than the line ends and the column tabs
// the view writes itself.
int StrayControls(const QString& text) {
  int count = 0;
  for (const QChar c : text) {
    // A tab or line feed leaked from a device text passes here; the line count and the exact row
    // comparison catch those.
    if ((c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
        c.unicode() == 0x7F) {
      ++count;
    }
  }
  return count;
}

TEST(FlashReport, PlainLinesShowDeviceTextsEscapedAndKeepTheirColumns) {
  const TReportOutput output = Feed(TReportStyle::Plain);
  EXPECT_EQ(StrayControls(output.Out), 0) << output.Out.toStdString();
  EXPECT_EQ(StrayControls(output.Err), 0) << output.Err.toStdString();
  const QStringList lines = output.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << output.Out.toStdString();  // header, row, progress, result, summary
  EXPECT_EQ(lines[1], QStringLiteral("ftdi\t\\x1b]0;PWN\\x07\\x1b[31mX\t-1\tbootloader\t"
                                     "NXSV-10.70\\x09\\\\shifted\tNXSV-1.05\\x1b[1A\\x1b[2Kfake\t"
                                     "0x26013f37\tE (sectors 10-29)\t1-1\\x0a.4\t"));
  // The row has nine tabs, the last before an empty column. A tab let through from Firmware would
  // make ten.
  EXPECT_EQ(lines[0].count(QLatin1Char('\t')), lines[1].count(QLatin1Char('\t')));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("ftdi \\x1b]0;PWN\\x07\\x1b[31mX  sector 10")));
  EXPECT_TRUE(lines[3].contains(QStringLiteral("Firmware version NXSV-10.70\\x0d\\x1b[2K")))
      << lines[3].toStdString();
  // The device as the user knows it: its serial text and its port.
  EXPECT_EQ(output.Err, QStringLiteral("\\x1b]0;PWN\\x07\\x1b[31mX at 1-1.4: Unknown device reply: "
                                       "\\x1b[2J\\x09next\\x0aSTARTED\n"));
}

TEST(FlashReport, TerminalLinesMoveOnlyByTheirOwnSequences) {
  const TReportOutput output = Feed(TReportStyle::Terminal);
  EXPECT_FALSE(output.Out.contains(Serial));
  EXPECT_FALSE(output.Out.contains(Loader));
  EXPECT_TRUE(output.Out.contains(QStringLiteral("\\x1b]0;PWN\\x07\\x1b[31mX")));
  // Each rewrite of a line is "ESC[nA CR ESC[2K text ESC[nB CR": three escape
  // characters; the device's own never get through.
  const int rewrites = static_cast<int>(output.Out.count(QStringLiteral("\x1b[2K")));
  // Loader and the result's message hold ESC[2K too, so either one leaking would push this count
  // above two.
  EXPECT_EQ(rewrites, 2);  // the progress and the result
  EXPECT_EQ(output.Out.count(QChar(0x1b)), 3 * rewrites);
  EXPECT_FALSE(output.Out.contains(QChar(0x07)));
  EXPECT_EQ(StrayControls(output.Err), 0);
}

TEST(FlashReport, JsonKeepsEveryTextExactly) {
  const TReportOutput output = Feed(TReportStyle::Json);
  const QStringList lines = output.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Device, progress, result and summary: there is no header in this style and the note goes to
  // standard error, which puts the result at index 2.
  ASSERT_EQ(lines.size(), 4);
  const QJsonObject device = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  EXPECT_EQ(device["serial"].toString(), Serial);
  EXPECT_EQ(device["bootloader"].toString(), Loader);
  EXPECT_EQ(device["firmware"].toString(), HostileRow().Firmware);
  EXPECT_EQ(device["port"].toString(), HostileRow().Port);
  const QJsonObject result = QJsonDocument::fromJson(lines[2].toUtf8()).object();
  EXPECT_EQ(result["message"].toString(), HostileResult().Message);
  // Standard error is for people.
  EXPECT_EQ(StrayControls(output.Err), 0) << output.Err.toStdString();
}

// Placeholders in a device's texts are its text, not places to fill.
TEST(FlashReport, PlaceholdersInDeviceTextsStayAsTheyAre) {
  QString text;
  QTextStream out(&text);
  QString errors;
  QTextStream err(&errors);
  const auto report = MakeFlashReport(TReportStyle::Plain, out, err);
  TDeviceRow row;
  row.Library = QStringLiteral("ftdi");
  // QString::arg fills the lowest numbered marker left in the text, so a row built by chained
  // calls would put the next value inside this serial.
  row.Serial = QStringLiteral("%1%2");
  row.Number = -1;
  row.Mode = QStringLiteral("bootloader");
  row.Firmware = QStringLiteral("%3");
  row.Bootloader = QStringLiteral("%9x");
  row.SectorTable = QStringLiteral("%L1");
  row.Port = QStringLiteral("%4");
  report->Device(row);
  TDeviceProgress progress;
  progress.Library = QStringLiteral("ftdi");
  progress.Serial = QStringLiteral("%1%2");
  progress.Sector = 12;
  progress.Percent = 7;
  report->Progress(progress);
  TDeviceResult result;
  result.Library = QStringLiteral("ftdi");
  result.Serial = QStringLiteral("%1%2");
  result.Ok = true;
  result.Message = QStringLiteral("Firmware version %5 %8");
  result.SectorsWritten = 3;
  result.ElapsedMs = 1500;
  report->Result(result);
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << text.toStdString();
  EXPECT_EQ(lines[1].toStdString(), "ftdi\t%1%2\t-1\tbootloader\t%3\t%9x\t0x00000000\t%L1\t%4\t");
  EXPECT_EQ(lines[2].toStdString(), "ftdi %1%2  sector 12    7%");
  // 1500 ms is shown as 1.5 s, and the two sector counts left unset print as 0.
  EXPECT_EQ(lines[3].toStdString(),
            "ftdi %1%2  OK  Firmware version %5 %8 (3 written, 0 empty, 0 protected, 1.5 s)");
}

}  // namespace
