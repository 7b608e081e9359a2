// SPDX-License-Identifier: Apache-2.0
// The history command's reading and printing without holding the rows: a
// server's records and a station's own merged into one listing with each
// record once, the listing printed as it comes, and the totals per group.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include "RecordSamples.h"
#include "cli/HistoryOutput.h"
#include "cli/HistorySummary.h"
#include "history/HistoryDatabase.h"
#include "history/MergedRows.h"

namespace {

// Two real history files, one standing in for the server.
class MergedHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use Server and
    // Local without checking them for null.
    ASSERT_TRUE(Folder.isValid());
    QString error;
    Server = THistoryDatabase::OpenFile(Folder.filePath(QStringLiteral("server.sqlite")),
                                        THistoryDatabase::TAccess::ReadWrite, error);
    Local = THistoryDatabase::OpenFile(Folder.filePath(QStringLiteral("local.sqlite")),
                                       THistoryDatabase::TAccess::ReadWrite, error);
    ASSERT_NE(Server, nullptr) << error.toStdString();
    ASSERT_NE(Local, nullptr) << error.toStdString();
  }

  // The ids as the merged listing gives them.
  std::vector<QString> MergedIds(bool withServer = true, bool withLocal = true) {
    QString error;
    // A null source stands for a side that is not there. TMergedRows gets plain pointers, so these
    // two owners must live as long as it is read; being declared first, they are also destroyed
    // after it.
    auto serverRows = withServer ? Server->Rows({}, error) : nullptr;
    auto localRows = withLocal ? Local->Rows({}, error) : nullptr;
    TMergedRows rows(serverRows.get(), localRows.get());
    std::vector<QString> ids;
    TUpdateRecord record;
    while (rows.Next(record)) {
      ids.push_back(record.Id);
    }
    return ids;
  }

  // Members are destroyed in reverse order, so with the folder first both databases are closed
  // before their files are removed.
  QTemporaryDir Folder;
  std::unique_ptr<THistoryDatabase> Server;
  std::unique_ptr<THistoryDatabase> Local;
};

TEST_F(MergedHistory, ListsEachRecordOnceInStartOrder) {
  // The station sent its first two records (one of them at the very start
  // of another station's record); its third waits in its file.
  const TUpdateRecord sent1 = SampleRecord(QStringLiteral("1"), 10);
  // Shares its start with sent1 but is another record from another station, so equal start times
  // alone must not make two rows count as one.
  TUpdateRecord sameStart = SampleRecord(QStringLiteral("2"), 10);
  sameStart.Station = QStringLiteral("bench-2");
  const TUpdateRecord sent2 = SampleRecord(QStringLiteral("3"), 20);
  const TUpdateRecord waiting = SampleRecord(QStringLiteral("4"), 15);
  const TUpdateRecord otherStation = SampleRecord(QStringLiteral("5"), 5);
  QString error;
  ASSERT_TRUE(Server->Append(std::vector{otherStation, sameStart, sent1, sent2}, error));
  ASSERT_TRUE(Local->Append(std::vector{sent1, waiting, sent2}, error));

  // The starts are 5, 10, 10, 15 and 20. Seven rows were appended, four and three, but sent1 and
  // sent2 are in both files, so five ids remain. When the local sent1 comes up, the server has
  // sameStart at the same minute before its own sent1, so the merge has to recognise the copy past
  // that row.
  EXPECT_EQ(MergedIds(),
            (std::vector{otherStation.Id, sameStart.Id, sent1.Id, waiting.Id, sent2.Id}));
  // With one side missing, the other comes through whole and in its own order; with both missing,
  // the first Next already returns false.
  EXPECT_EQ(MergedIds(false, true), (std::vector{sent1.Id, waiting.Id, sent2.Id}));
  EXPECT_EQ(MergedIds(true, false),
            (std::vector{otherStation.Id, sameStart.Id, sent1.Id, sent2.Id}));
  EXPECT_TRUE(MergedIds(false, false).empty());
}

TEST_F(MergedHistory, AStationsCopyIsShownAsTheServerHasIt) {
  TUpdateRecord onServer = SampleRecord(QStringLiteral("1"), 10);
  // Copied after the sample is made, so both share the id and the start and only the message tells
  // which one was listed.
  TUpdateRecord ownCopy = onServer;
  ownCopy.Message = QStringLiteral("the station's words");
  QString error;
  ASSERT_TRUE(Server->Append(std::vector{onServer}, error));
  ASSERT_TRUE(Local->Append(std::vector{ownCopy}, error));
  auto serverRows = Server->Rows({}, error);
  auto localRows = Local->Rows({}, error);
  TMergedRows rows(serverRows.get(), localRows.get());
  TUpdateRecord record;
  ASSERT_TRUE(rows.Next(record));
  EXPECT_EQ(record.Message, onServer.Message);
  // The station's copy must be used up together with the server's row, not come out as a second
  // one.
  EXPECT_FALSE(rows.Next(record));
}

// Stored times are read in their one form only, field by field, and written
// back as they were.
TEST(HistoryTime, ReadsOnlyItsOwnForm) {
  // These cover a leap day, the last millisecond of a day, the first year of the calendar, and
  // milliseconds whose leading zero must survive the way back.
  for (const char* text :
       {"2024-02-29T23:59:59.999Z", "0001-01-01T00:00:00.000Z", "2026-12-18T01:02:03.045Z"}) {
    const QDateTime time = HistoryTimeFromText(QString::fromLatin1(text));
    ASSERT_TRUE(time.isValid()) << text;
    EXPECT_EQ(HistoryTimeText(time).toStdString(), text);
  }
  // The round trip above would also pass if reading and writing made the same mistake, so one time
  // is compared with a date built from its parts.
  EXPECT_EQ(HistoryTimeFromText(QStringLiteral("2024-05-01T10:20:30.400Z")),
            QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 400), QTimeZone::utc()));
  // Apart from the empty text, each of these is off in one place: a day, month, hour or minute out
  // of range, a wrong separator, a "+" where the "Z" belongs, a letter or a sign among the digits,
  // or a space at the end. "+024" matters because a general number parser would take it as 24.
  for (const char* text :
       {"", "2023-02-29T10:00:00.000Z", "2024-13-01T10:00:00.000Z", "2024-01-01T24:00:00.000Z",
        "2024-01-01T10:60:00.000Z", "2024-01-01 10:00:00.000Z", "2024-01-01T10:00:00.000+",
        "2024-0a-01T10:00:00.000Z", "2024/01/01T10:00:00.000Z", "2024-01-01T10:00:00,000Z",
        "+024-01-01T10:00:00.000Z", "2024-01-01T10:00:00.000Z "}) {
    EXPECT_FALSE(HistoryTimeFromText(QString::fromLatin1(text)).isValid()) << text;
  }
  // An invalid time is written as empty text, which the reader above in turn gives back as an
  // invalid time.
  EXPECT_TRUE(HistoryTimeText(QDateTime()).isEmpty());
}

// The first row is out before the listing ends: a reader sees it at once.
TEST(HistoryListing, TheFirstRowIsOutAtOnce) {
  // The table is left out because it holds back its first rows to find the column widths.
  for (const THistoryStyle style : {THistoryStyle::Json, THistoryStyle::Csv}) {
    QBuffer device;
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    QTextStream out(&device);
    THistoryListing listing(style, out);
    listing.Add(SampleRecord(QStringLiteral("1001"), 0));
    // QTextStream buffers what goes to a device, and the test neither flushes nor calls Finish, so
    // the row can only be here if Add pushed it out itself.
    EXPECT_TRUE(device.data().contains("1001")) << static_cast<int>(style);
  }
}

// Past its first rows the table prints each row as it comes, in the columns
// its first rows set; a longer cell later pushes only its own line.
TEST(HistoryListing, TheTableKeepsTheColumnsOfItsFirstRows) {
  QString text;
  QTextStream out(&text);
  THistoryListing listing(THistoryStyle::Table, out);
  // Three rows more than the sample: one ordinary, one with the long station name, and one after
  // it that shows whether the columns moved.
  const std::size_t rows = THistoryListing::TableSample + 3;
  for (std::size_t i = 0; i < rows; ++i) {
    TUpdateRecord record = SampleRecord(QString::number(1000 + i), static_cast<int>(i));
    if (i == rows - 2) {
      record.Station = QStringLiteral("a-much-longer-station-name");
    }
    listing.Add(record);
  }
  out.flush();
  // Counted before Finish: one line for the header and one for each row.
  const qsizetype shownBeforeTheEnd = text.count(QLatin1Char('\n'));
  EXPECT_EQ(shownBeforeTheEnd, static_cast<qsizetype>(rows) + 1)
      << "the header and every row are out before the end; only the count waits";
  listing.Finish();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Finish adds only the line with the count, so the header, the rows and the count make rows + 2.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows) + 2);
  const qsizetype library = lines[0].indexOf(QStringLiteral("library"));
  EXPECT_EQ(lines[1].indexOf(QStringLiteral("ftdi")), library);
  // Record i is on line i + 1 because of the header. The last record is therefore on line rows and
  // is back in the header's columns, while the long name, record rows - 2, is on line rows - 1 and
  // has its library cell pushed to the right.
  EXPECT_EQ(lines[static_cast<qsizetype>(rows)].indexOf(QStringLiteral("ftdi")), library);
  EXPECT_GT(lines[static_cast<qsizetype>(rows) - 1].indexOf(QStringLiteral("ftdi")), library);
  EXPECT_EQ(lines.back(), QStringLiteral("%1 update(s)").arg(rows));
}

struct TSummaryCase {
  const char* Name;
  TSummaryBy By;
  // key, image version, attempts, succeeded, failed, yield, median ms
  std::vector<TSummaryGroup> Expected;
};

// gtest finds this by the argument's type and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const TSummaryCase& c, std::ostream* out) {
  *out << c.Name;
}

// Five attempts: two stations, two images, two days; times 10, 20, 30, 40
// and 100 seconds.
std::vector<TUpdateRecord> FiveAttempts() {
  // The first row has image 'b', so the order in which images are first met differs from their
  // sorted order. Likewise bench-2 and the later day come first, so groups by station and day come
  // out right only if they are sorted.
  std::vector<TUpdateRecord> records;
  const struct {
    const char* Station;
    char Image;
    int Day;
    int Code;
    std::int64_t Ms;
  } rows[] = {{"bench-2", 'b', 1, 0, 40000},
              {"bench-1", 'a', 0, 0, 10000},
              {"bench-1", 'a', 0, 5, 100000},
              {"bench-2", 'a', 1, 0, 20000},
              {"bench-1", 'b', 1, 9, 30000}};
  int minute = 0;
  for (const auto& row : rows) {
    // The minute is raised after this call has used it, so the first record's start below is 12:01
    // and the last one's 12:05.
    TUpdateRecord r = SampleRecord(QStringLiteral("7"), minute++, row.Code);
    // Noon, so that the local day is the day in every time zone tested.
    r.StartedAt = QDateTime(QDate(2024, 5, 1 + row.Day), QTime(12, minute)).toUTC();
    r.Station = QString::fromLatin1(row.Station);
    r.ImageSha256 = QString(64, QLatin1Char(row.Image));
    // The version depends on the image letter alone, so all records of one image group agree on
    // it.
    r.ImageVersion = row.Image == 'a' ? QStringLiteral("NXSV-10.80") : QStringLiteral("NXSV-10.81");
    r.ElapsedMs = row.Ms;
    records.push_back(r);
  }
  return records;
}

class SummaryGroups : public ::testing::TestWithParam<TSummaryCase> {};

TEST_P(SummaryGroups, CountAttemptsYieldAndMedianPerGroup) {
  THistorySummary summary(GetParam().By);
  for (const TUpdateRecord& record : FiveAttempts()) {
    summary.Add(record);
  }
  const std::vector<TSummaryGroup> groups = summary.Groups();
  ASSERT_EQ(groups.size(), GetParam().Expected.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const TSummaryGroup& got = groups[i];
    const TSummaryGroup& want = GetParam().Expected[i];
    SCOPED_TRACE(want.Key.toStdString());
    EXPECT_EQ(got.Key, want.Key);
    EXPECT_EQ(got.ImageVersion, want.ImageVersion);
    EXPECT_EQ(got.Attempts, want.Attempts);
    EXPECT_EQ(got.Succeeded, want.Succeeded);
    EXPECT_EQ(got.Failed, want.Failed);
    EXPECT_DOUBLE_EQ(got.Yield, want.Yield);
    EXPECT_EQ(got.MedianMs, want.MedianMs);
  }
}

// The failed count is derived, so a case cannot contradict itself: 3 attempts with 1 success give
// 2 failed. The image version stays empty unless the grouping is by image.
TSummaryGroup Group(const char* key, const char* image, int attempts, int succeeded, double yield,
                    std::int64_t medianMs) {
  return {QString::fromLatin1(key),
          QString::fromLatin1(image),
          attempts,
          succeeded,
          attempts - succeeded,
          yield,
          medianMs};
}

// An odd count takes the middle time and an even count the mean of the two middle ones. The first
// day has 10000 and 100000, giving 55000; the second has 20000, 30000 and 40000, giving 30000.
// Image b has 30000 and 40000, giving 35000.
INSTANTIATE_TEST_SUITE_P(
    HistorySummary, SummaryGroups,
    ::testing::Values(TSummaryCase{"All", TSummaryBy::All, {Group("all", "", 5, 3, 0.6, 30000)}},
                      TSummaryCase{"ByDayInOrder",
                                   TSummaryBy::Day,
                                   {Group("2024-05-01", "", 2, 1, 0.5, 55000),
                                    Group("2024-05-02", "", 3, 2, 2.0 / 3.0, 30000)}},
                      TSummaryCase{"ByStationInOrder",
                                   TSummaryBy::Station,
                                   {Group("bench-1", "", 3, 1, 1.0 / 3.0, 30000),
                                    Group("bench-2", "", 2, 2, 1.0, 30000)}},
                      TSummaryCase{
                          "ByImageAsFirstMet",
                          TSummaryBy::Image,
                          {Group("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                                 "NXSV-10.81", 2, 1, 0.5, 35000),
                           Group("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                 "NXSV-10.80", 3, 2, 2.0 / 3.0, 20000)}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Even All, which otherwise gives exactly one group, has none here, so no yield is worked out over
// zero attempts.
TEST(HistorySummary, NothingRecordedHasNoGroup) {
  EXPECT_TRUE(THistorySummary(TSummaryBy::All).Groups().empty());
  EXPECT_TRUE(THistorySummary(TSummaryBy::Day).Groups().empty());
}

QString Written(const THistorySummary& summary, THistoryStyle style) {
  QString text;
  QTextStream out(&text);
  summary.Write(style, out);
  return text;
}

TEST(HistorySummary, IsWrittenAsJsonCsvAndATable) {
  THistorySummary summary(TSummaryBy::Station);
  for (const TUpdateRecord& record : FiveAttempts()) {
    summary.Add(record);
  }
  const QString json = Written(summary, THistoryStyle::Json);
  const QString csv = Written(summary, THistoryStyle::Csv);
  const QString table = Written(summary, THistoryStyle::Table);
  const QStringList jsonLines = json.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // One line per group, with neither a header nor a closing count.
  ASSERT_EQ(jsonLines.size(), 2);
  const QJsonObject first = QJsonDocument::fromJson(jsonLines[0].toUtf8()).object();
  EXPECT_EQ(first["type"].toString(), "group");
  EXPECT_EQ(first["by"].toString(), "station");
  EXPECT_EQ(first["group"].toString(), "bench-1");
  EXPECT_EQ(first["attempts"].toInt(), 3);
  EXPECT_EQ(first["succeeded"].toInt(), 1);
  EXPECT_EQ(first["failed"].toInt(), 2);
  // JSON carries the yield with more digits than the four decimals of the CSV; 0.3333 would fail
  // this tolerance.
  EXPECT_NEAR(first["yield"].toDouble(), 1.0 / 3.0, 1e-9);
  EXPECT_EQ(first["medianMs"].toInt(), 30000);

  // The whole text is compared, which fixes the column order, the line ends and the four decimals.
  // The empty image version keeps its place as two commas in a row, so the later columns do not
  // shift.
  EXPECT_EQ(csv, QStringLiteral("by,group,imageVersion,attempts,succeeded,failed,yield,medianMs\r\n"
                                "station,bench-1,,3,1,2,0.3333,30000\r\n"
                                "station,bench-2,,2,2,0,1.0000,30000\r\n"));

  const QStringList rows = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("station  attempts  succeeded  failed")));
  EXPECT_TRUE(rows[1].startsWith(QStringLiteral("bench-1")));
  EXPECT_TRUE(rows[1].contains(QStringLiteral("33.3 %")));
  // The median is the last cell and has no padding after it; 30000 ms is shown as 30.0 s.
  EXPECT_TRUE(rows[1].endsWith(QStringLiteral("30.0 s")));
}

// A group's name comes from the records, which anyone may have written.
TEST(HistorySummary, AGroupsNameIsShownSafely) {
  THistorySummary summary(TSummaryBy::Station);
  TUpdateRecord record = SampleRecord(QStringLiteral("1"), 0);
  record.Station = QStringLiteral("=cmd,\"x\"\x1b[2J");
  summary.Add(record);
  const QString csv = Written(summary, THistoryStyle::Csv);
  const QString table = Written(summary, THistoryStyle::Table);
  // The apostrophe keeps a spreadsheet from reading the "=" as a formula, the comma makes the
  // field quoted, the inner quotes are doubled, and the escape character becomes the four
  // characters \x1b.
  EXPECT_TRUE(csv.contains(QStringLiteral("station,\"'=cmd,\"\"x\"\"\\x1b[2J\",")))
      << csv.toStdString();
  EXPECT_FALSE(table.contains(QChar(0x1b)));
}

}  // namespace
