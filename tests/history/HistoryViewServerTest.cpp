// SPDX-License-Identifier: Apache-2.0
// The History window with a shared PostgreSQL server that the test starts:
// the server's records (other stations' too) join the station's own file,
// each record once, and the export is what nxfwflash lists for the same
// settings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

#include "HistoryViewSupport.h"
#include "PostgresTest.h"
#include "app/HistoryChart.h"
#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "messages/Language.h"
#include "tests/cli/Station.h"

namespace {

// Upper limit for the server's answer; the wait ends as soon as the signal comes.
constexpr int AnswerWaitMs = 60000;

// The station's file is written before the server is started, and both are in place before the
// test body makes a window. Local holds what the file contains, so expectations can be built from
// it by place.
class HistoryViewServer : public TPostgresTest {
 protected:
  void SetUp() override {
    CurrentLanguage = LanguageEnglish;
    ASSERT_TRUE(WriteThroughHistory(Station.HistoryFile(), Local));
    TPostgresTest::SetUp();
    // A skip or failed assertion in the base's SetUp only returns from that call, so it is checked
    // here before Server is used.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // The client library in this process finds the password where a station's would.
    qputenv("PGPASSFILE", Server->PasswordFile().toLocal8Bit());
    ASSERT_TRUE(Station.Start()) << Station.Bus.serverLog();
    // The same server text and station name are given to the window through ViewOptions, so both
    // programs read the same records.
    Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                           QStringLiteral("[HISTORY]"),
                           QStringLiteral("Database=") + Server->ConnectionText(),
                           QStringLiteral("Station=bench-1")});
    Station.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") + Server->PasswordFile()};
  }

  // The variable belongs to the whole process, so it is removed before later tests run. GoogleTest
  // also calls this after a skipped SetUp.
  void TearDown() override {
    qunsetenv("PGPASSFILE");
    TPostgresTest::TearDown();
  }

  void StoreOnServer(const std::vector<TUpdateRecord>& records) {
    const TParsedServerAddress address = ParseServerAddress(Server->ConnectionText());
    ASSERT_TRUE(address.Address);
    QString error;
    auto server = THistoryDatabase::OpenServer(*address.Address, QStringLiteral("test"), error);
    ASSERT_NE(server, nullptr) << error.toStdString();
    ASSERT_TRUE(server->Append(records, error)) << error.toStdString();
  }

  TStation Station{QStringLiteral("bench-1")};
  const std::vector<TUpdateRecord> Local = BenchRecords();
};

TEST_F(HistoryViewServer, ItsRecordsJoinTheFilesEachOnce) {
  const std::vector<TUpdateRecord>& local = Local;
  // Two of the file's records have reached the server already; another
  // station's record is there only.
  const TUpdateRecord elsewhere =
      RecordAt(QStringLiteral("2001"), "2024-05-03T08:00", 0, QStringLiteral("bench-9"));
  StoreOnServer({local[0], local[3], elsewhere});

  THistoryWindow window(ViewOptions(Station.HistoryFile(), Server->ConnectionText()));
  // The spy is connected before the window is shown, so an early answer is not missed.
  QSignalSpy answered(&window, &THistoryWindow::serverAnswered);
  window.show();
  // No events have been processed since show(), so only the file's seven records are in yet.
  EXPECT_EQ(ShownIds(window), IdsOf(local, {0, 1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(answered.wait(AnswerWaitMs)) << Server->Log().toStdString();
  // The label counts what the server sent, the two records already in the file included.
  EXPECT_TRUE(window.lblServer->text().endsWith(QStringLiteral(": 3 records")))
      << window.lblServer->text().toStdString();

  // Seven from the file plus three from the server, less two held by both, makes eight. The other
  // station's record started on May 3rd, so it falls between places 3 and 4.
  QStringList expected = IdsOf(local, {0, 1, 2, 3});
  expected << elsewhere.Id << IdsOf(local, {4, 5, 6});
  EXPECT_EQ(ShownIds(window), expected);
  EXPECT_NE(window.cbStation->findText(QStringLiteral("bench-9")), -1);
  // Each day holds its date, succeeded and failed counts. May 3rd has a bar of 1 only through the
  // server's record.
  const std::vector<THistoryDay> days{{QDate(2024, 5, 1), 1, 1},
                                      {QDate(2024, 5, 2), 2, 0},
                                      {QDate(2024, 5, 3), 1, 0},
                                      {QDate(2024, 5, 4), 1, 2}};
  EXPECT_EQ(window.chDays->Days(), days);

  const QString path = Station.Path(QStringLiteral("export.csv"));
  ASSERT_TRUE(window.ExportCsv(path));
  const TStationRun run = Station.Run({QStringLiteral("history"), QStringLiteral("--csv")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  QFile exported(path);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  EXPECT_EQ(exported.readAll(), run.Out.toUtf8());
  // Equal exports alone would also pass if both had left out the server's record.
  EXPECT_TRUE(run.Out.contains(elsewhere.Id));
}

}  // namespace
