// SPDX-License-Identifier: Apache-2.0
// The local history file: records stored whole and once, found by device and
// by filter, kept as an outbox per server, brought up from the first schema,
// and files that are not (or not yet) a history left as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include "RecordSamples.h"
#include "StoredRows.h"
#include "history/HistoryDatabase.h"

namespace {

// Each test gets a temporary folder of its own, removed with the fixture, so no history file
// outlives its test or is seen by another one.
class HistoryFile : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a path without a
  // folder.
  void SetUp() override { ASSERT_TRUE(Folder.isValid()); }

  // The Logs folder is not made here: opening for writing has to create it, and a test that puts a
  // file there beforehand calls mkpath first.
  QString Path() const { return Folder.filePath(QStringLiteral("Logs/history.sqlite")); }

  // Gives nullptr when the file is refused, with the reason in Error. Used as a bare temporary, as
  // in ASSERT_NE(Open(), nullptr), it closes the file again before the next statement, which
  // several tests use to create or upgrade a file and then look at it from outside.
  std::unique_ptr<THistoryDatabase> Open(
      THistoryDatabase::TAccess access = THistoryDatabase::TAccess::ReadWrite) {
    // Cleared so that a text found afterwards belongs to this attempt. A test has to read Error
    // before it calls Open again.
    Error.clear();
    return THistoryDatabase::OpenFile(Path(), access, Error);
  }

  QTemporaryDir Folder;
  QString Error;
};

TEST_F(HistoryFile, ARecordComesBackWholeAndTextsAreNeverTakenForSql) {
  auto file = Open();
  ASSERT_NE(file, nullptr) << Error.toStdString();
  TUpdateRecord record = SampleRecord(QStringLiteral("1001"), 0);
  // Texts from devices and users: quotes, SQL, non-ASCII, control characters.
  record.SerialText = QStringLiteral("10'01\"; DROP TABLE update_history; --");
  record.Station = QStringLiteral("стенд №2");
  record.ImageSource = QStringLiteral("/tmp/o'brien/100%.eraw");
  record.Message = QStringLiteral("line\nbreak\ttab");
  // The largest 32-bit value: a trip through a signed 32-bit integer would turn it into -1, which
  // the 64-bit comparison with 4294967295 below would show.
  record.ProcessorId = 0xFFFFFFFF;
  record.LastResponse = 0x8A;
  // A negative number beside an unrelated serial text: the two are kept separately, and the lookup
  // below goes by the text.
  record.SerialNumber = -1;
  record.StoppedBy = TUpdateStop::Unplug;
  // The braces make a view of one record from a pointer and a count, so a single record takes the
  // same path as a whole vector.
  ASSERT_TRUE(file->Append({&record, 1}, Error)) << Error.toStdString();

  std::optional<TUpdateRecord> last;
  // The return value says whether the query worked; whether a record was found is told by the
  // optional alone.
  ASSERT_TRUE(file->LastOf(QStringList{QStringLiteral("ftdi")}, record.SerialText, last, Error));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, record);
  // Stored as its columns say, not only read back the same way.
  const auto rows = StoredRows(Path());
  ASSERT_EQ(rows.size(), 1u);
  // Times are kept as UTC text of fixed width with milliseconds, so comparing the texts compares
  // the times. The range and order on started_at in the index test below depend on that.
  EXPECT_EQ(rows[0]["started_at"].toString(), QStringLiteral("2024-05-01T10:00:00.000Z"));
  EXPECT_EQ(rows[0]["ended_at"].toString(), QStringLiteral("2024-05-01T10:00:12.345Z"));
  // Read as 64 bits, since 4294967295 does not fit the int that toInt gives.
  EXPECT_EQ(rows[0]["processor_id"].toLongLong(), 0xFFFFFFFFLL);
  EXPECT_EQ(rows[0]["stopped_by"].toString(), QStringLiteral("unplug"));
  EXPECT_EQ(rows[0]["image_approved"].toInt(), 1);
  EXPECT_EQ(rows[0]["port_name"].toString(), QStringLiteral("slot 3"));
  EXPECT_EQ(rows[0]["serial_text"].toString(), record.SerialText);
}

TEST_F(HistoryFile, ARecordSentTwiceIsStoredOnce) {
  auto file = Open();
  ASSERT_NE(file, nullptr) << Error.toStdString();
  const std::vector<TUpdateRecord> records{SampleRecord(QStringLiteral("1"), 0),
                                           SampleRecord(QStringLiteral("2"), 1)};
  ASSERT_TRUE(file->Append(records, Error)) << Error.toStdString();
  // The copy keeps the Id of the first record and differs only in its message, so it is the Id
  // that marks it as a repeat.
  TUpdateRecord changed = records[0];
  changed.Message = QStringLiteral("a second copy");
  // A repeat is no error: Append succeeds and leaves the stored row as it was, so a caller may
  // send the same record again.
  ASSERT_TRUE(file->Append({&changed, 1}, Error)) << Error.toStdString();
  const auto rows = StoredRows(Path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["message"].toString(), records[0].Message) << "the first copy is kept";
}

// For library ftdi and serial 7 the candidates start at minutes 30 and 10, and the first one
// stored wins. Minute 50 is later but belongs to nxusb, and minute 60 to serial 8.
TEST_F(HistoryFile, TheLastRecordIsTheDevicesLatestByItsEnd) {
  auto file = Open();
  ASSERT_NE(file, nullptr);
  // Stored out of order: the latest end wins, not the latest insert.
  const std::vector<TUpdateRecord> records{
      SampleRecord(QStringLiteral("7"), 30, 5), SampleRecord(QStringLiteral("7"), 10),
      SampleRecord(QStringLiteral("7"), 50, 0, QStringLiteral("nxusb")),
      SampleRecord(QStringLiteral("8"), 60)};
  ASSERT_TRUE(file->Append(records, Error));
  std::optional<TUpdateRecord> last;
  ASSERT_TRUE(file->LastOf(QStringList{QStringLiteral("ftdi")}, QStringLiteral("7"), last, Error));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->Id, records[0].Id) << "the other library's device is another device";
  // `last` still holds the record found before, so LastOf has to empty it when the device has
  // none, while still returning true.
  ASSERT_TRUE(file->LastOf(QStringList{QStringLiteral("ftdi")}, QStringLiteral("9"), last, Error));
  EXPECT_FALSE(last.has_value());
}

// One row of the table below: a filter and the records it should let through. The name becomes
// part of the test's name.
struct TFilterCase {
  const char* Name;
  THistoryFilter Filter;
  std::vector<int> Expected;  // indexes into the stored records, in the order listed
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of TFilterCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const TFilterCase& c, std::ostream* out) {
  *out << c.Name;
}

// Joins the temporary file of HistoryFile with a parameter, so every filter case runs against a
// freshly made history.
class HistoryFilter : public HistoryFile, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(HistoryFilter, ListsWhatItLetsThroughOldestFirst) {
  auto file = Open();
  ASSERT_NE(file, nullptr);
  // The start minutes are 20, 0, 40 and 10, so the listing by start is 1, 3, 0, 2 and differs from
  // the order of storing. Records 1 and 2 carry the codes 9 and 6 and are the ones the failed
  // filter expects. Changing a minute, code or serial here changes the expected indexes of the
  // cases below.
  std::vector<TUpdateRecord> records{
      SampleRecord(QStringLiteral("11"), 20), SampleRecord(QStringLiteral("12"), 0, 9),
      SampleRecord(QStringLiteral("11"), 40, 6), SampleRecord(QStringLiteral("13"), 10)};
  // Only record 3 moves to another station, which is what tells the one-station case from the
  // two-station case.
  records[3].Station = QStringLiteral("bench-2");
  ASSERT_TRUE(file->Append(records, Error));
  std::vector<TUpdateRecord> found;
  ASSERT_TRUE(file->Select(GetParam().Filter, found, Error)) << Error.toStdString();
  // Turns the listing back into positions in `records` by Id, keeping the order found. A wrong
  // order, a missing record or one listed twice therefore all show up as a different list of
  // numbers.
  std::vector<int> indexes;
  for (const TUpdateRecord& record : found) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].Id == record.Id) {
        indexes.push_back(static_cast<int>(i));
      }
    }
  }
  EXPECT_EQ(indexes, GetParam().Expected);
}

// An empty serial list and an absent minute each mean no limit. Minutes count from 10:00 UTC on
// the day of the sample records, the same zero as the minute given to SampleRecord: 20 means
// 10:20.
THistoryFilter Filter(QStringList serials, std::optional<int> sinceMinute, bool failed) {
  THistoryFilter filter;
  filter.Serials = std::move(serials);
  if (sinceMinute) {
    filter.Since =
        QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()).addSecs(*sinceMinute * 60);
  }
  filter.Outcome = failed ? THistoryOutcome::Failed : THistoryOutcome::Any;
  return filter;
}

// Adds an upper bound that is itself left out. Between(10, 40) lets the records of minutes 10 and
// 20 through and drops the one that starts at exactly 40, hence {3, 0}.
THistoryFilter Between(std::optional<int> sinceMinute, int untilMinute) {
  THistoryFilter filter = Filter({}, sinceMinute, false);
  filter.Before =
      QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()).addSecs(untilMinute * 60);
  return filter;
}

// Sets nothing but the stations, so the other fields keep the defaults of THistoryFilter.
THistoryFilter AtStations(QStringList stations) {
  THistoryFilter filter;
  filter.Stations = std::move(stations);
  return filter;
}

// Conditions of different kinds must all hold, while the values within one list are alternatives.
// "AllThree" shows the first: serial 11 leaves 0 and 2, minute 30 leaves 2, and 2 also failed. The
// cases with SQL in a value expect nothing, since the whole text is compared as one serial or
// station. The lambda names each test after its case, so the names must be unique and hold only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    HistoryFile, HistoryFilter,
    ::testing::Values(
        TFilterCase{"Everything", Filter({}, std::nullopt, false), {1, 3, 0, 2}},
        TFilterCase{"OneSerial", Filter({QStringLiteral("11")}, std::nullopt, false), {0, 2}},
        TFilterCase{"TwoSerials",
                    Filter({QStringLiteral("12"), QStringLiteral("13")}, std::nullopt, false),
                    {1, 3}},
        TFilterCase{"SerialWithSqlInIt",
                    Filter({QStringLiteral("11' OR '1'='1")}, std::nullopt, false),
                    {}},
        TFilterCase{"SinceTheFirstMinuteIncluded", Filter({}, 20, false), {0, 2}},
        TFilterCase{"FailedOnly", Filter({}, std::nullopt, true), {1, 2}},
        TFilterCase{"AllThree", Filter({QStringLiteral("11")}, 30, true), {2}},
        TFilterCase{"UntilLeavesOutItsOwnMinute", Between(std::nullopt, 20), {1, 3}},
        TFilterCase{"SinceAndUntil", Between(10, 40), {3, 0}},
        TFilterCase{"OneStation", AtStations({QStringLiteral("bench-2")}), {3}},
        TFilterCase{"TwoStations",
                    AtStations({QStringLiteral("bench-2"), QStringLiteral("bench-1")}),
                    {1, 3, 0, 2}},
        TFilterCase{"StationWithSqlInIt", AtStations({QStringLiteral("x' OR '1'='1")}), {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The listing's order and range come from the start index, also in a file
// that an earlier version made without it: the first row needs no sort of
// the whole table.
// Runs `sql` on the file through a connection of its own, past the
// program's; the `column` of every row it gives.
QStringList RawQuery(const QString& path, const QString& sql, int column = 0) {
  QStringList values;
  {
    // The connection and the query live in a block of their own because removeDatabase must run
    // after both are gone; otherwise Qt warns that the connection is still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    db.setDatabaseName(path);
    // EXPECT and not ASSERT: the fatal macros return without a value, which does not compile in a
    // function that returns a list.
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    // A statement without rows, such as DROP INDEX, never enters the loop and gives an empty list.
    while (query.next()) {
      values << query.value(column).toString();
    }
  }
  // Frees the name "raw" for the next call, which registers it again.
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  return values;
}

// Makes a file, drops its index from outside and opens it once more: that second opening has to
// put the index back, though the file's schema version has not changed in between. The query plan
// then shows whether SQLite uses it.
TEST_F(HistoryFile, TheStartIndexServesTheListing) {
  ASSERT_NE(Open(), nullptr) << Error.toStdString();
  RawQuery(Path(), QStringLiteral("DROP INDEX update_history_by_start"));
  ASSERT_NE(Open(), nullptr) << Error.toStdString();
  // Column 3 of EXPLAIN QUERY PLAN holds the readable step. The query has the shape of a listing
  // with both bounds, ordered by start and then by seq.
  const QString plan =
      RawQuery(Path(),
               QStringLiteral("EXPLAIN QUERY PLAN SELECT seq FROM update_history WHERE started_at "
                              ">= '2024' AND started_at < '2025' ORDER BY started_at, seq"),
               3)
          .join(QStringLiteral(" | "));
  EXPECT_TRUE(plan.contains(QStringLiteral("update_history_by_start"))) << plan.toStdString();
  // SQLite names a temporary B-tree in the plan when it has to sort the rows itself; its absence
  // means the index already delivers them in order.
  EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << plan.toStdString();
}

TEST_F(HistoryFile, TheOutboxHandsOutRecordsInOrderOncePerServer) {
  auto file = Open();
  ASSERT_NE(file, nullptr);
  std::vector<TUpdateRecord> records;
  for (int i = 0; i < 5; ++i) {
    // The minutes run backwards from 50 to 46, so an outbox ordered by time would hand out the
    // last record first.
    records.push_back(SampleRecord(QString::number(100 + i), 50 - i));
  }
  ASSERT_TRUE(file->Append(records, Error));
  const QString a = QStringLiteral("host=a");
  const QString b = QStringLiteral("host=b");
  std::vector<TStoredRecord> batch;
  ASSERT_TRUE(file->Unsent(a, 3, batch, Error));
  ASSERT_EQ(batch.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch[i].Record.Id, records[i].Id) << "in the order stored, not by time";
  }
  // One mark covers every record up to that Seq: after the batch of three, only records 3 and 4
  // remain for this server.
  ASSERT_TRUE(file->MarkSent(a, batch.back().Seq, Error));
  ASSERT_TRUE(file->Unsent(a, 10, batch, Error));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].Record.Id, records[3].Id);
  // A mark never goes back, and every server has its own.
  ASSERT_TRUE(file->MarkSent(a, 1, Error));
  // Had the mark gone back to 1, four records would come out again instead of two.
  ASSERT_TRUE(file->Unsent(a, 10, batch, Error));
  EXPECT_EQ(batch.size(), 2u);
  ASSERT_TRUE(file->Unsent(b, 10, batch, Error));
  EXPECT_EQ(batch.size(), 5u);
}

// Repeats one character 64 times, the length of a SHA-256 in hex, so different characters give
// different images. The quote in the file name and the non-ASCII station test the storing of texts
// here too.
TImageApproval SampleApproval(QChar digit, const QString& note) {
  TImageApproval approval;
  approval.Sha256 = QString(64, digit);
  approval.FileName = QStringLiteral("/srv/o'brien/fw.eraw");
  approval.ApprovedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc());
  approval.ApprovedBy = QStringLiteral("qa");
  approval.Station = QStringLiteral("стенд №2");
  approval.Note = note;
  return approval;
}

TEST_F(HistoryFile, ApprovalsAreRevokedOnceAndApprovedAfresh) {
  auto file = Open();
  ASSERT_NE(file, nullptr) << Error.toStdString();
  TImageApproval a = SampleApproval(QLatin1Char('a'), QStringLiteral("'); DROP TABLE x; --"));
  TImageApproval b = SampleApproval(QLatin1Char('b'), QStringLiteral("line 42"));
  ASSERT_TRUE(file->Approve(a, Error)) << Error.toStdString();
  ASSERT_TRUE(file->Approve(b, Error)) << Error.toStdString();
  TImageApprovals listed;
  ASSERT_TRUE(file->Approvals(listed, Error));
  // Compares whole approvals and their order, not only the count.
  EXPECT_EQ(listed, (TImageApprovals{a, b}));

  const QDateTime at(QDate(2024, 5, 2), QTime(8, 30), QTimeZone::utc());
  bool found = false;
  // As with LastOf, the return value tells whether the statement worked; `found` tells whether an
  // approval in force was there to revoke.
  ASSERT_TRUE(file->Revoke(a.Sha256, at, QStringLiteral("lead"), found, Error));
  EXPECT_TRUE(found);
  ASSERT_TRUE(file->Revoke(a.Sha256, at.addDays(1), QStringLiteral("other"), found, Error));
  EXPECT_FALSE(found) << "revoked already: the first revocation stands";
  ASSERT_TRUE(file->Revoke(QString(64, QLatin1Char('c')), at, QStringLiteral("x"), found, Error));
  EXPECT_FALSE(found) << "never approved";
  ASSERT_TRUE(file->Approvals(listed, Error));
  const TImageApproval* revoked = FindApproval(listed, a.Sha256);
  ASSERT_NE(revoked, nullptr);
  EXPECT_TRUE(revoked->Revoked());
  // Still the time and name of the first revocation: the later attempt by "other" must not have
  // overwritten them.
  EXPECT_EQ(revoked->RevokedAt, at);
  EXPECT_EQ(revoked->RevokedBy, QStringLiteral("lead"));
  // A revoked approval stays in the list with its mark; it is not deleted.
  EXPECT_EQ(listed.size(), 2u);

  // Copied from `a`, which was never changed here, so it carries no revocation of its own.
  TImageApproval again = a;
  again.Note = QStringLiteral("fixed build");
  again.ApprovedAt = at.addDays(2);
  ASSERT_TRUE(file->Approve(again, Error));
  ASSERT_TRUE(file->Approvals(listed, Error));
  // Looked up again, because the list was refilled and the earlier pointer into it may no longer
  // be valid.
  ASSERT_NE(FindApproval(listed, a.Sha256), nullptr);
  EXPECT_EQ(*FindApproval(listed, a.Sha256), again) << "approved afresh, no longer revoked";
}

// The copy is kept under the server's connection text together with the time it was taken. That
// time also tells a server without a copy from one whose list is empty.
TEST_F(HistoryFile, KeepsOneServersCopyOfTheApprovedImages) {
  auto file = Open();
  ASSERT_NE(file, nullptr) << Error.toStdString();
  const QString a = QStringLiteral("host=a");
  const QDateTime taken(QDate(2024, 5, 3), QTime(7, 0), QTimeZone::utc());
  TImageApprovals copy;
  QDateTime fetchedAt;
  // Having no copy is a success with an invalid time, not an error.
  ASSERT_TRUE(file->ApprovalCopy(a, copy, fetchedAt, Error));
  EXPECT_FALSE(fetchedAt.isValid()) << "no copy yet";

  const TImageApprovals first{SampleApproval(QLatin1Char('1'), {}),
                              SampleApproval(QLatin1Char('2'), {})};
  ASSERT_TRUE(file->KeepApprovalCopy(a, first, taken, Error)) << Error.toStdString();
  ASSERT_TRUE(file->ApprovalCopy(a, copy, fetchedAt, Error));
  EXPECT_EQ(copy, first);
  EXPECT_EQ(fetchedAt, taken);
  // A newer list replaces the copy whole: an approval gone from the server
  // is gone from the copy.
  const TImageApprovals second{SampleApproval(QLatin1Char('2'), QStringLiteral("kept"))};
  ASSERT_TRUE(file->KeepApprovalCopy(a, second, taken.addSecs(60), Error));
  ASSERT_TRUE(file->ApprovalCopy(a, copy, fetchedAt, Error));
  EXPECT_EQ(copy, second);
  // A revocation whose time cannot be told still revokes in the copy.
  TImageApproval timeless = SampleApproval(QLatin1Char('3'), {});
  // RevokedAt stays unset on purpose: the flag alone has to survive the storing.
  timeless.IsRevoked = true;
  // `taken` is a minute older than the time of the copy it replaces: the last list given wins,
  // whatever its time.
  ASSERT_TRUE(file->KeepApprovalCopy(a, {timeless}, taken, Error));
  ASSERT_TRUE(file->ApprovalCopy(a, copy, fetchedAt, Error));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_TRUE(copy[0].Revoked());
  // Another server's list is not this one's.
  ASSERT_TRUE(file->ApprovalCopy(QStringLiteral("host=b"), copy, fetchedAt, Error));
  // `copy` and `fetchedAt` still hold the first server's values, so the call has to reset both.
  EXPECT_FALSE(fetchedAt.isValid());
  EXPECT_TRUE(copy.empty());
}

TEST_F(HistoryFile, IsKeptInWriteAheadModeAtTheCurrentSchema) {
  ASSERT_NE(Open(), nullptr) << Error.toStdString();
  // A second, plain connection: write-ahead mode is recorded in the database file itself, so it
  // shows here even after the program's connection has closed.
  TSqliteFile raw(Path());
  QSqlQuery mode(raw.Db());
  ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
  EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
  EXPECT_EQ(StoredSchemaVersion(raw.Db()), HistorySchemaVersion);
}

// The first schema as its program wrote it, with one record.
const QStringList Version1File = {
    QStringLiteral(
        "CREATE TABLE update_history (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "record_id TEXT NOT NULL UNIQUE, started_at TEXT NOT NULL, ended_at TEXT NOT "
        "NULL, station TEXT NOT NULL, library TEXT NOT NULL, serial_text TEXT NOT NULL, "
        "serial_number INTEGER NOT NULL, processor_id INTEGER NOT NULL, sector_table "
        "TEXT NOT NULL, bootloader_version TEXT NOT NULL, firmware_before TEXT NOT NULL, "
        "image_version TEXT NOT NULL, image_date TEXT NOT NULL, image_sha256 TEXT NOT "
        "NULL, image_source TEXT NOT NULL, result_code INTEGER NOT NULL, last_response "
        "INTEGER NOT NULL, elapsed_ms INTEGER NOT NULL, sectors_written INTEGER NOT "
        "NULL, sectors_skipped INTEGER NOT NULL, sectors_protected INTEGER NOT NULL, "
        "stopped_by TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
    QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
    QStringLiteral("INSERT INTO update_history (record_id, started_at, ended_at, station, library, "
                   "serial_text, serial_number, processor_id, sector_table, bootloader_version, "
                   "firmware_before, image_version, image_date, image_sha256, image_source, "
                   "result_code, last_response, elapsed_ms, sectors_written, sectors_skipped, "
                   "sectors_protected, stopped_by) VALUES ('0b7e5a52-0000-4000-8000-000000000001', "
                   "'2023-01-02T03:04:05.006Z', '2023-01-02T03:04:25.006Z', 'old-bench', 'nxusb', "
                   "'4242', 4242, 3221225472, 'B (sectors 4-24)', 'NXBL-1.04', 'NXSV-10.60', "
                   "'NXSV-10.70', '', 'ab', 'carried', 6, 138, 20000, 2, 0, 0, 'unplug')"),
};

// Builds a version 1 file by hand, opens it through the program, and checks that the old record is
// still found, a new one can be added, and a second opening leaves both rows and the version as
// they are.
TEST_F(HistoryFile, AFileOfTheFirstSchemaIsBroughtUpAndKeepsItsRecords) {
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(QStringLiteral("Logs"))));
  {
    // Closed at the end of the block, so that the upgrade does not meet another open connection.
    TSqliteFile old(Path());
    QString failed;
    ASSERT_TRUE(RunSql(old.Db(), Version1File, &failed)) << failed.toStdString();
  }
  auto file = Open();
  ASSERT_NE(file, nullptr) << Error.toStdString();
  std::optional<TUpdateRecord> old;
  ASSERT_TRUE(
      file->LastOf(QStringList{QStringLiteral("nxusb")}, QStringLiteral("4242"), old, Error))
      << Error.toStdString();
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->Station, QStringLiteral("old-bench"));
  // Stored as 3221225472 in the old row: above the signed 32-bit range, so it also checks that the
  // upgrade and the reading keep the value unsigned.
  EXPECT_EQ(old->ProcessorId, 0xC0000000u);
  EXPECT_EQ(old->ResultCode, 6);
  EXPECT_EQ(old->LastResponse, 138u);
  EXPECT_EQ(old->StoppedBy, TUpdateStop::Unplug);
  EXPECT_EQ(old->Message, QString()) << "the first schema kept no message";
  EXPECT_FALSE(old->ImageApproved) << "nor whether its image was approved";
  EXPECT_EQ(old->PortName, QString());
  EXPECT_EQ(HistoryTimeText(old->StartedAt), QStringLiteral("2023-01-02T03:04:05.006Z"));

  const TUpdateRecord added = SampleRecord(QStringLiteral("4242"), 0, 0, QStringLiteral("nxusb"));
  ASSERT_TRUE(file->Append({&added, 1}, Error)) << Error.toStdString();
  // Closes the file first, so the next Open is a real reopening and not a second connection beside
  // this one.
  file.reset();
  // Opening again changes nothing.
  ASSERT_NE(Open(), nullptr) << Error.toStdString();
  TSqliteFile raw(Path());
  EXPECT_EQ(StoredSchemaVersion(raw.Db()), HistorySchemaVersion);
  const auto rows = StoredRows(raw.Db());
  ASSERT_EQ(rows.size(), 2u);
  // The old row keeps number 1 and the new one gets 2. The outbox marks are sequence numbers, so
  // an upgrade that renumbered rows would shift what counts as sent.
  EXPECT_EQ(rows[0]["seq"].toLongLong(), 1);
  EXPECT_EQ(rows[1]["seq"].toLongLong(), 2);
  EXPECT_EQ(rows[1]["message"].toString(), added.Message);
  // The first schema made no such index, so finding one here shows that the upgrade adds it.
  QSqlQuery index(raw.Db());
  ASSERT_TRUE(index.exec(
      QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                     "'update_history_by_serial'")));
  ASSERT_TRUE(index.next());
  EXPECT_EQ(index.value(0).toInt(), 1);
}

TEST_F(HistoryFile, AFileOfANewerSchemaIsRefusedAndLeftAlone) {
  ASSERT_NE(Open(), nullptr);
  {
    TSqliteFile raw(Path());
    // Any version above HistorySchemaVersion would do; 99 leaves room for the schema to grow.
    ASSERT_TRUE(RunSql(raw.Db(), {QStringLiteral("UPDATE schema_version SET version = 99")}));
  }
  EXPECT_EQ(Open(), nullptr);
  EXPECT_TRUE(Error.contains(QStringLiteral("newer program"))) << Error.toStdString();
  EXPECT_EQ(Open(THistoryDatabase::TAccess::ReadOnly), nullptr);
  TSqliteFile raw(Path());
  // Neither attempt, for writing or for reading, may have set the version back to the program's
  // own.
  EXPECT_EQ(StoredSchemaVersion(raw.Db()), 99);
}

TEST_F(HistoryFile, AFileThatIsNoDatabaseIsRefusedAndKeptAsItIs) {
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(QStringLiteral("Logs"))));
  // 24 characters repeated 200 times give 4800 bytes. The file must not be empty, because SQLite
  // takes an empty file for a new database.
  const QByteArray garbage = QByteArray("this is not a database, ").repeated(200);
  {
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  EXPECT_EQ(Open(), nullptr);
  EXPECT_FALSE(Error.isEmpty());
  EXPECT_EQ(Open(THistoryDatabase::TAccess::ReadOnly), nullptr);
  QFile file(Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
  // A missing log and an empty one are both accepted; only a log with content would mean that
  // something was written.
  EXPECT_FALSE(QFile::exists(Path() + QStringLiteral("-wal")) &&
               QFileInfo(Path() + QStringLiteral("-wal")).size() > 0);
}

// A FIFO or a folder where the file or its write-ahead log belongs would
// block or fail every statement: refused at once, left in place.
TEST_F(HistoryFile, SomethingElseInPlaceOfItsFilesIsRefusedWithoutWaiting) {
  // For "-wal" and "-shm" the main file does not exist yet, so the companions have to be checked
  // even when the database would be new.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    const QString fifo = path + QLatin1String(suffix);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    // Called directly because the path lies in this round's own folder and not under Path().
    EXPECT_EQ(THistoryDatabase::OpenFile(path, THistoryDatabase::TAccess::ReadWrite, error),
              nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    struct stat status {};
    // lstat describes the entry itself, so this shows that the FIFO was neither replaced nor
    // removed.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
  }
}

// A link in place of the file or of a companion is never followed: someone
// could have put it there to have another file created or written.
TEST_F(HistoryFile, ALinkInPlaceOfItsFilesIsRefusedAndItsTargetLeftAlone) {
  // Every companion name is tried with a dangling link and with one to a real file, each for both
  // kinds of access: sixteen openings in all.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    for (const bool targetExists : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (targetExists ? ", to a file" : ", dangling"));
      QTemporaryDir folder;
      const QString path = folder.filePath(QStringLiteral("history.sqlite"));
      const QString target = folder.filePath(QStringLiteral("elsewhere"));
      if (targetExists) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
      }
      // The first argument is the target, the second the link to create. A target that does not
      // exist is allowed, which gives the dangling case.
      ASSERT_TRUE(QFile::link(target, path + QLatin1String(suffix)));
      for (const auto access :
           {THistoryDatabase::TAccess::ReadWrite, THistoryDatabase::TAccess::ReadOnly}) {
        QString error;
        EXPECT_EQ(THistoryDatabase::OpenFile(path, access, error), nullptr);
        EXPECT_FALSE(error.isEmpty());
      }
      EXPECT_TRUE(QFileInfo(path + QLatin1String(suffix)).isSymLink());
      // A dangling link must not have led to the target being created, and an existing target must
      // still be there.
      EXPECT_EQ(QFileInfo::exists(target), targetExists);
      if (targetExists) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept"));
      }
    }
  }
}

// The permission bits without the file type, or 0 when there is no such entry. A link is not
// followed.
mode_t ModeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The records name devices, stations and servers: the file, its journals
// and a folder made for it are the owner's only, also where an earlier
// version left them readable to others.
TEST_F(HistoryFile, IsReadableByItsOwnerOnly) {
  // With this mask, files asked for as 0666 come out as 0644 and folders as 0755, so the stricter
  // modes below must come from the program and not from the environment. The mask belongs to the
  // whole process and is put back at the end.
  const mode_t saved = ::umask(022);
  {
    auto history = Open();
    ASSERT_NE(history, nullptr) << Error.toStdString();
    const TUpdateRecord record = SampleRecord(QStringLiteral("1001"), 0);
    ASSERT_TRUE(history->Append({&record, 1}, Error)) << Error.toStdString();
    EXPECT_EQ(ModeOf(Folder.filePath(QStringLiteral("Logs"))), 0700u);
    // Checked while the history is open: SQLite normally removes the log and the shared memory
    // file when the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(ModeOf(Path() + QLatin1String(suffix)), 0600u) << suffix;
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ::chmod(QFile::encodeName(Path() + QLatin1String(suffix)).constData(), 0644);
  }
  // The modes were loosened above as an earlier version might have left them; opening the file has
  // to tighten them again.
  ASSERT_NE(Open(), nullptr) << Error.toStdString();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const mode_t mode = ModeOf(Path() + QLatin1String(suffix));
    // Zero is ModeOf's answer for a missing file, allowed because the companions may be gone once
    // this Open has closed.
    EXPECT_TRUE(mode == 0600u || mode == 0u) << suffix << " " << mode;
  }
  ::umask(saved);
}

TEST_F(HistoryFile, ReadOnlyNeverCreatesAFile) {
  EXPECT_EQ(Open(THistoryDatabase::TAccess::ReadOnly), nullptr);
  EXPECT_FALSE(QFile::exists(Path()));
}

}  // namespace
