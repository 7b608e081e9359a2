// SPDX-License-Identifier: Apache-2.0
// The history as the programs use it: records handed over on the main
// thread are committed by the history's own thread before they are
// confirmed, lookups come back through the event loop, and a history that
// cannot be used says so once and holds nothing up.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "RecordSamples.h"
#include "StoredRows.h"
#include "history/UpdateHistory.h"

namespace {

constexpr int GenerousMs = 30000;

class UpdateHistory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Folder.isValid()); }

  THistoryOptions Options(const QString& server = {}) const {
    THistoryOptions options;
    options.File = Folder.filePath(QStringLiteral("Logs/history.sqlite"));
    options.ServerText = server;
    options.Station = QStringLiteral("bench-7");
    options.ApplicationName = QStringLiteral("history_tests");
    return options;
  }

  // Hands the record over and waits (bounded) until it is confirmed.
  static bool RecordAndWait(TUpdateHistory& history, const TUpdateRecord& record,
                            QObject* context) {
    bool stored = false;
    history.Record(record, context, [&stored] { stored = true; });
    return QTest::qWaitFor([&] { return stored; }, GenerousMs);
  }

  static std::optional<THistoryLookup> LookUp(TUpdateHistory& history, const QString& serial,
                                              QObject* context) {
    std::optional<THistoryLookup> answer;
    history.LookUpLast(QStringList{QStringLiteral("ftdi")}, serial, context,
                       [&answer](const THistoryLookup& lookup) { answer = lookup; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, GenerousMs));
    return answer;
  }

  QTemporaryDir Folder;
  QObject Context;
};

TEST_F(UpdateHistory, ARecordIsOnDiskWhenItIsConfirmedAndFoundByItsDevice) {
  TUpdateHistory history(Options());
  QSignalSpy problems(&history, &TUpdateHistory::problem);
  history.Start();
  const std::optional<THistoryLookup> before = LookUp(history, QStringLiteral("1001"), &Context);
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(before->Known);
  EXPECT_FALSE(before->Last.has_value());

  const TUpdateRecord record = SampleRecord(QStringLiteral("1001"), 0);
  ASSERT_TRUE(RecordAndWait(history, record, &Context));
  // Read by another connection while the history is still open.
  const auto rows = StoredRows(Options().File);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["record_id"].toString(), record.Id);

  const std::optional<THistoryLookup> after = LookUp(history, QStringLiteral("1001"), &Context);
  ASSERT_TRUE(after.has_value() && after->Last.has_value());
  EXPECT_EQ(*after->Last, record);
  EXPECT_EQ(problems.count(), 0);
}

TEST_F(UpdateHistory, WorkHandedOverIsDoneInOrderBeforeItGoes) {
  std::vector<TUpdateRecord> records;
  {
    TUpdateHistory history(Options());
    history.Start();
    for (int i = 0; i < 20; ++i) {
      records.push_back(SampleRecord(QString::number(i), i));
      history.Record(records.back(), &Context, [] {});
    }
  }
  const auto rows = StoredRows(Options().File);
  ASSERT_EQ(rows.size(), records.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["record_id"].toString(), records[i].Id);
  }
}

TEST_F(UpdateHistory, AnswersForAReceiverThatIsGoneAreDropped) {
  TUpdateHistory history(Options());
  history.Start();
  auto receiver = std::make_unique<QObject>();
  bool called = false;
  history.Record(SampleRecord(QStringLiteral("5"), 0), receiver.get(),
                 [&called] { called = true; });
  receiver.reset();
  // A later answer to a live receiver shows that the first one has come and gone.
  ASSERT_TRUE(RecordAndWait(history, SampleRecord(QStringLiteral("6"), 1), &Context));
  EXPECT_FALSE(called);
  EXPECT_EQ(StoredRows(Options().File).size(), 2u) << "the record is stored all the same";
}

// A history file that is no database: one red line, every record still
// confirmed (nothing waits for it), lookups unanswered, the file untouched.
TEST_F(UpdateHistory, AHistoryThatCannotBeUsedSaysSoOnceAndHoldsNothingUp) {
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(QStringLiteral("Logs"))));
  const QByteArray garbage = QByteArray(4096, 'x');
  {
    QFile file(Options().File);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  TUpdateHistory history(Options());
  QSignalSpy problems(&history, &TUpdateHistory::problem);
  history.Start();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(RecordAndWait(history, SampleRecord(QString::number(i), i), &Context));
  }
  const std::optional<THistoryLookup> lookup = LookUp(history, QStringLiteral("1"), &Context);
  ASSERT_TRUE(lookup.has_value());
  EXPECT_FALSE(lookup->Known);
  ASSERT_EQ(problems.count(), 1);
  const QString line = problems.at(0).at(0).toString();
  EXPECT_TRUE(line.startsWith(QStringLiteral("The update history \"") + Options().File))
      << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("Firmware updating goes on without it.")));
  QFile file(Options().File);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(UpdateHistory, APasswordInTheServerTextIsRefusedAndNeverShown) {
  TUpdateHistory history(Options(QStringLiteral("host=127.0.0.1 port=1 password=s3cret")));
  QSignalSpy problems(&history, &TUpdateHistory::problem);
  history.Start();
  ASSERT_EQ(problems.count(), 1);
  const QString line = problems.at(0).at(0).toString();
  EXPECT_TRUE(line.contains(QStringLiteral("holds a password"))) << line.toStdString();
  EXPECT_FALSE(line.contains(QStringLiteral("s3cret")));
  // Recorded locally all the same, and no server is tried.
  ASSERT_TRUE(RecordAndWait(history, SampleRecord(QStringLiteral("9"), 0), &Context));
  EXPECT_EQ(StoredRows(Options().File).size(), 1u);
  QTest::qWait(200);
  EXPECT_EQ(problems.count(), 1);
}

// No server listens there: the record is stored locally and confirmed at
// once, the loss is said once, and lookups answer from the file.
TEST_F(UpdateHistory, AServerThatCannotBeReachedNeitherDelaysNorLosesARecord) {
  TUpdateHistory history(Options(QStringLiteral("host=127.0.0.1 port=1 dbname=x user=y")));
  QSignalSpy problems(&history, &TUpdateHistory::problem);
  history.Start();
  const TUpdateRecord record = SampleRecord(QStringLiteral("77"), 0);
  ASSERT_TRUE(RecordAndWait(history, record, &Context));
  EXPECT_EQ(StoredRows(Options().File).size(), 1u);
  const std::optional<THistoryLookup> lookup = LookUp(history, QStringLiteral("77"), &Context);
  ASSERT_TRUE(lookup.has_value() && lookup->Last.has_value());
  EXPECT_EQ(lookup->Last->Id, record.Id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return problems.count() > 0; }, GenerousMs));
  const QString line = problems.at(0).at(0).toString();
  EXPECT_TRUE(line.startsWith(QStringLiteral(
      "The update history server host=127.0.0.1 port=1 dbname=x user=y cannot be reached: ")))
      << line.toStdString();
  EXPECT_EQ(problems.count(), 1);
}

}  // namespace
