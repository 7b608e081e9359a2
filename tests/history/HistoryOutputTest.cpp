// SPDX-License-Identifier: Apache-2.0
// What nxfwflash history prints: a table for a terminal, CSV with every
// field, JSON lines with every field; texts from devices can neither steer a
// terminal nor break a row, and a spreadsheet never runs one as a formula.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>

#include "RecordSamples.h"
#include "cli/HistoryOutput.h"

namespace {

// Renders sample records into a string with WriteHistory and examines the text of the three
// styles. JSON lines are parsed back and compared field by field, CSV rows by pieces of their
// exact text, and table rows by their text and where their cells start. A success and a failure
// with an awkward serial serve the tests of the single styles, while another record spreads
// control characters over several fields. An empty list shows what each style writes around its
// rows.
QString Written(const std::vector<TUpdateRecord>& records, THistoryStyle style) {
  QString text;
  QTextStream out(&text);
  WriteHistory(records, style, out);
  return text;
}

// Tests call this again to get the values they expect, so it must return the same records each
// time.
std::vector<TUpdateRecord> TwoRecords() {
  TUpdateRecord failed = SampleRecord(QStringLiteral("7001"), 5, 5);
  failed.StoppedBy = TUpdateStop::Unplug;
  // Only the serial's text is replaced; the number stays 7001, as the CSV row shows right after
  // it.
  failed.SerialText = QStringLiteral("=7001,\"x\"\x1b[2J");
  return {SampleRecord(QStringLiteral("1001"), 0), failed};
}

TEST(HistoryOutput, JsonLinesCarryEveryFieldAsStored) {
  const QStringList lines =
      Written(TwoRecords(), THistoryStyle::Json).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  const TUpdateRecord r = TwoRecords()[0];
  EXPECT_EQ(first["type"].toString(), "update");
  EXPECT_EQ(first["startedAt"].toString(), "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(first["endedAt"].toString(), "2024-05-01T10:00:12.345Z");
  EXPECT_EQ(first["station"].toString(), "bench-1");
  EXPECT_EQ(first["library"].toString(), "ftdi");
  EXPECT_EQ(first["serial"].toString(), "1001");
  EXPECT_EQ(first["number"].toInt(), 1001);
  EXPECT_EQ(first["processor"].toString(), "0x26013f37");
  EXPECT_EQ(first["sectorTable"].toString(), "E (sectors 10-29)");
  EXPECT_EQ(first["bootloader"].toString(), "NXBL-1.05");
  EXPECT_EQ(first["firmwareBefore"].toString(), "NXSV-10.70");
  EXPECT_EQ(first["imageVersion"].toString(), "NXSV-10.80");
  EXPECT_EQ(first["imageDate"].toString(), "01-02-2023 10:11:12");
  EXPECT_EQ(first["imageSha256"].toString(), r.ImageSha256);
  EXPECT_EQ(first["imageSource"].toString(), "/srv/images/fw.eraw");
  EXPECT_TRUE(first["ok"].toBool());
  EXPECT_EQ(first["code"].toInt(), 0);
  EXPECT_EQ(first["lastResponse"].toInt(), 0);
  EXPECT_EQ(first["message"].toString(), "Firmware updating is successfully completed");
  EXPECT_EQ(first["elapsedMs"].toInt(), 12345);
  EXPECT_EQ(first["sectorsWritten"].toInt(), 6);
  EXPECT_EQ(first["sectorsSkipped"].toInt(), 1);
  EXPECT_EQ(first["sectorsProtected"].toInt(), 0);
  EXPECT_EQ(first["stoppedBy"].toString(), "");
  EXPECT_EQ(first["port"].toString(), "1-1.4");
  EXPECT_TRUE(first["imageApproved"].toBool());
  EXPECT_EQ(first["portName"].toString(), "slot 3");
  // Fails when a field is added or dropped, even if no line above names it.
  EXPECT_EQ(first.size(), 28);  // "type" and the 27 fields
  const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
  EXPECT_FALSE(second["ok"].toBool());
  EXPECT_EQ(second["code"].toInt(), 5);
  EXPECT_EQ(second["lastResponse"].toInt(), 138);
  EXPECT_EQ(second["stoppedBy"].toString(), "unplug");
  // The parser undoes JSON's own escaping, so the serial comes back with its raw escape character
  // and without the apostrophe that CSV adds.
  EXPECT_EQ(second["serial"].toString(), TwoRecords()[1].SerialText) << "JSON keeps it exact";
}

TEST(HistoryOutput, CsvHasAHeaderAndOneSafeRowPerRecord) {
  const QStringList lines =
      Written(TwoRecords(), THistoryStyle::Csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // The whole header is compared because its order gives the values in the rows their meaning.
  EXPECT_EQ(lines[0],
            "id,startedAt,endedAt,station,library,serial,number,processor,sectorTable,bootloader,"
            "firmwareBefore,imageVersion,imageDate,imageSha256,imageSource,ok,code,lastResponse,"
            "message,elapsedMs,sectorsWritten,sectorsSkipped,sectorsProtected,stoppedBy,port,"
            "imageApproved,portName");
  // Begins at the comma after the id, whose value is not spelled out here.
  EXPECT_TRUE(
      lines[1].contains(QStringLiteral(",2024-05-01T10:00:00.000Z,2024-05-01T10:00:12.345Z,"
                                       "bench-1,ftdi,1001,1001,0x26013f37,")));
  // The two commas after "6,1,0" are the empty stoppedBy of an update that ran to its end.
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(
      ",true,0,0,Firmware updating is successfully completed,12345,6,1,0,,1-1.4,true,slot 3")));
  // Quoted for its comma and quotes, an apostrophe before the "=", the
  // escape character shown as text.
  EXPECT_TRUE(lines[2].contains(QStringLiteral(",ftdi,\"'=7001,\"\"x\"\"\\x1b[2J\",7001,")))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(
      QStringLiteral(",false,5,138,Device is locked,12345,6,1,1,unplug,1-1.4,true,slot 3")));
}

TEST(HistoryOutput, TheTableLinesUpItsColumnsAndCountsTheUpdates) {
  const QStringList lines =
      Written(TwoRecords(), THistoryStyle::Table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The header, two rows and the closing count.
  ASSERT_EQ(lines.size(), 4);
  // A time as shown is 19 characters wide and two spaces separate the columns, so "station" starts
  // at position 21: 13 characters of heading and 8 spaces.
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("started (UTC)        station  library  serial")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2024-05-01 10:00:00  bench-1  ftdi     1001 ")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("NXSV-10.70  NXSV-10.80  ok  ")));
  // 12345 ms is shown in seconds with one decimal.
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("12.3 s")));
  // The table shows the escape character as text but, unlike CSV, adds no apostrophe and doubles
  // no quotes.
  EXPECT_TRUE(lines[2].contains(QStringLiteral("=7001,\"x\"\\x1b[2J")));
  EXPECT_FALSE(lines[2].contains(QChar(0x1b)));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("error 5 (last response 138), stopped: unplug")));
  EXPECT_EQ(lines[3], QStringLiteral("2 update(s)"));
  // Every row's columns start where the header's do.
  const qsizetype station = lines[0].indexOf(QStringLiteral("station"));
  EXPECT_EQ(lines[1].indexOf(QStringLiteral("bench-1")), station);
  EXPECT_EQ(lines[2].indexOf(QStringLiteral("bench-1")), station);
}

// Rows can come from a shared server or a file someone else wrote: every
// text of them is shown escaped, one row per line.
TEST(HistoryOutput, EveryStoredTextIsShownEscaped) {
  TUpdateRecord r = SampleRecord(QStringLiteral("1001"), 0);
  r.Station = QStringLiteral("st\x1b]0;PWN\a");
  r.Library = QStringLiteral("\x1b[2J\tftdi\n");
  // These are five plain characters with a real backslash. It has to come out doubled, or the text
  // would look the same as an escape character shown as \x1b.
  r.SerialText = QStringLiteral("a\\x1b");
  r.FirmwareBefore = QStringLiteral("\rNXSV");
  // This character reverses the direction of the text after it and lies far above the control
  // characters, so a test for codes below 0x20 would miss it.
  r.ImageVersion = QStringLiteral("NXSV") + QChar(0x202E);
  for (const THistoryStyle style : {THistoryStyle::Table, THistoryStyle::Csv}) {
    const QString text = Written({r}, style);
    const QStringList lines =
        text.split(style == THistoryStyle::Csv ? QStringLiteral("\r\n") : QStringLiteral("\n"),
                   Qt::SkipEmptyParts);
    // CSV has a header and the row, and the table has the count as well. A line break let through
    // from the library name would split the table's row and raise its number of lines.
    ASSERT_EQ(lines.size(), style == THistoryStyle::Csv ? 2 : 3) << text.toStdString();
    const QString& row = lines[1];
    // For CSV this also catches a lone line feed, which the split at "\r\n" leaves inside the row.
    EXPECT_FALSE(std::any_of(row.begin(), row.end(), [](QChar c) {
      return c.unicode() < 0x20 || c.unicode() == 0x202E;
    })) << row.toStdString();
    for (const char* shown :
         {"st\\x1b]0;PWN\\x07", "\\x1b[2J\\x09ftdi\\x0a", "a\\\\x1b", "\\x0dNXSV", "NXSV\\u202e"}) {
      EXPECT_TRUE(row.contains(QString::fromLatin1(shown))) << shown << " in " << row.toStdString();
    }
  }
}

TEST(HistoryOutput, NothingRecordedIsAHeaderOnly) {
  // JSON lines have no header, so no records give no text at all, while CSV keeps its header line
  // and the table still ends with its count.
  EXPECT_EQ(Written({}, THistoryStyle::Json), QString());
  EXPECT_EQ(Written({}, THistoryStyle::Csv).count(QStringLiteral("\r\n")), 1);
  EXPECT_TRUE(Written({}, THistoryStyle::Table).endsWith(QStringLiteral("0 update(s)\n")));
}

}  // namespace
