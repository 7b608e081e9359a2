// SPDX-License-Identifier: Apache-2.0
// Stations sharing one PostgreSQL server, through the real nxfwflash and a
// real server started by the test: two stations writing at once, the server
// stopped mid-way and started again while a station goes on updating, a
// mark lost between the server's commit and the station's, the server's
// first schema brought up, and passwords: never from the settings, only
// from the password file or the environment. Every record arrives once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <map>

#include "PostgresServer.h"
#include "RecordSamples.h"
#include "ServerStations.h"
#include "StoredRows.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"
#include "history/ServerAddress.h"
#include "tests/cli/Station.h"

namespace {

constexpr int GenerousMs = 120000;

class ServerHistory : public TServerStationsTest {
 protected:
  std::vector<QVariantMap> ServerRows() {
    TServerConnection connection(*Server);
    EXPECT_TRUE(connection.IsOpen()) << connection.Db().lastError().text().toStdString();
    return StoredRows(connection.Db());
  }

  static QStringList Ids(const std::vector<QVariantMap>& rows, const QString& station = {}) {
    QStringList ids;
    for (const QVariantMap& row : rows) {
      if (station.isEmpty() || row["station"].toString() == station) {
        ids << row["record_id"].toString();
      }
    }
    return ids;
  }

  // Waits (bounded) until the server holds `count` records.
  bool ServerHolds(int count) {
    QElapsedTimer timer;
    timer.start();
    while (static_cast<int>(ServerRows().size()) != count) {
      if (timer.elapsed() > GenerousMs) {
        return false;
      }
      QTest::qWait(200);
    }
    return true;
  }

  static int Lines(const QString& text, const QString& part) {
    return static_cast<int>(text.split(QLatin1Char('\n')).filter(part).size());
  }

  // Lines of a daily log that do not start an entry of their own: a text
  // that broke its entry's line.
  static QStringList BrokenEntries(const QString& log) {
    QStringList broken;
    for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      if (!line.startsWith(QLatin1Char('['))) {
        broken << line;
      }
    }
    return broken;
  }
};

TEST_F(ServerHistory, TwoStationsWritingAtOnceSendEveryRecordOnce) {
  TStation& a = AddStation(QStringLiteral("station-a"));
  TStation& b = AddStation(QStringLiteral("station-b"));
  std::map<TStation*, QString> images;
  for (TStation* station : {&a, &b}) {
    images[station] = station->WriteImage("NXSV-10.80", 2, 0x51);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(station->PlugBootloader(std::to_string(9100 + i),
                                          {"--kind", i % 2 == 0 ? "ftdi" : "nxusb"}));
    }
  }
  QProcess* runA = a.Launch({QStringLiteral("write"), images[&a], QStringLiteral("--all")});
  QProcess* runB = b.Launch({QStringLiteral("write"), images[&b], QStringLiteral("--all")});
  for (auto [station, process] : {std::pair{&a, runA}, std::pair{&b, runB}}) {
    const TStationRun run = station->Finish(process);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("update history"))) << run.Err.toStdString();
  }

  const auto rows = ServerRows();
  ASSERT_EQ(rows.size(), 6u);
  const QStringList ids = Ids(rows);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 6) << "each record once";
  for (TStation* station : {&a, &b}) {
    // The server has each station's records in the order the station stored them.
    const auto local = StoredRows(station->HistoryFile());
    EXPECT_EQ(Ids(rows, station->Name()), Ids(local));
    EXPECT_EQ(local.size(), 3u);
  }
  // Every station's records, from either station.
  const TStationRun listed = a.Run({QStringLiteral("history"), QStringLiteral("--json")});
  EXPECT_EQ(listed.ExitStatus, 0) << listed.Err.toStdString();
  std::map<QString, int> perStation;
  for (const QJsonObject& line : JsonLines(listed.Out)) {
    ++perStation[line["station"].toString()];
  }
  EXPECT_EQ(perStation, (std::map<QString, int>{{"station-a", 3}, {"station-b", 3}}));
}

// The listing and its totals at a station whose own records have not
// reached the server yet: every station's attempts, each once, chosen by
// station, summed per station.
TEST_F(ServerHistory, ASummaryCountsEveryStationsAttemptsOnce) {
  TStation& a = AddStation(QStringLiteral("station-a"));
  TStation& b =
      AddStation(QStringLiteral("station-b"),
                 QStringLiteral("host=127.0.0.1 port=1 dbname=x user=y connect_timeout=1"));
  const QString imageA = a.WriteImage("NXSV-10.80", 2, 0x52);
  const QString imageB = b.WriteImage("NXSV-10.80", 2, 0x52);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a.PlugBootloader(std::to_string(9200 + i)));
  }
  ASSERT_TRUE(b.PlugBootloader("9300"));
  ASSERT_TRUE(b.PlugBootloader("9301", {"--locked"}));
  EXPECT_EQ(a.Run({QStringLiteral("write"), imageA, QStringLiteral("--all")}).ExitStatus, 0);
  EXPECT_EQ(b.Run({QStringLiteral("write"), imageB, QStringLiteral("--all")}).ExitStatus, 1);
  ASSERT_TRUE(ServerHolds(3));

  const QStringList atServer = {QStringLiteral("--history-db"), Server->ConnectionText()};
  const TStationRun summed = b.Run(
      QStringList{QStringLiteral("history"), QStringLiteral("--summary"), QStringLiteral("--by"),
                  QStringLiteral("station"), QStringLiteral("--json")} +
      atServer);
  EXPECT_EQ(summed.ExitStatus, 0) << summed.Err.toStdString();
  const std::vector<QJsonObject> groups = JsonLines(summed.Out);
  ASSERT_EQ(groups.size(), 2u) << summed.Out.toStdString();
  EXPECT_EQ(groups[0]["group"].toString(), "station-a");
  EXPECT_EQ(groups[0]["attempts"].toInt(), 3);
  EXPECT_EQ(groups[0]["failed"].toInt(), 0);
  EXPECT_EQ(groups[1]["group"].toString(), "station-b");
  EXPECT_EQ(groups[1]["attempts"].toInt(), 2);
  EXPECT_EQ(groups[1]["succeeded"].toInt(), 1);
  EXPECT_DOUBLE_EQ(groups[1]["yield"].toDouble(), 0.5);

  for (const auto& [station, count] :
       {std::pair{QStringLiteral("station-a"), 3u}, std::pair{QStringLiteral("station-b"), 2u}}) {
    const TStationRun listed =
        b.Run(QStringList{QStringLiteral("history"), QStringLiteral("--json"),
                          QStringLiteral("--station"), station} +
              atServer);
    EXPECT_EQ(listed.ExitStatus, 0) << listed.Err.toStdString();
    const std::vector<QJsonObject> lines = JsonLines(listed.Out);
    EXPECT_EQ(lines.size(), count) << station.toStdString();
    for (const QJsonObject& line : lines) {
      EXPECT_EQ(line["station"].toString(), station);
    }
  }
}

// A station goes on updating while the server is away: it says so once,
// its records wait in its file, and once the server is back they arrive in
// order, each once, without the program being started again.
TEST_F(ServerHistory, AServerStoppedMidWayGetsEveryRecordOnceWhenItIsBack) {
  TStation& station = AddStation(QStringLiteral("station-c"));
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x52);
  QProcess* watch =
      station.Launch({QStringLiteral("watch"), image, QStringLiteral("--count"),
                      QStringLiteral("4"), QStringLiteral("--json"), QStringLiteral("--log")});
  QString seen;
  const auto update = [&](const char* serial) {
    EXPECT_TRUE(station.PlugBootloader(serial));
    EXPECT_TRUE(TStation::WaitForOutput(
        watch, QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial)), seen))
        << seen.toStdString();
  };
  update("9201");
  ASSERT_TRUE(ServerHolds(1));

  QString error;
  ASSERT_TRUE(Server->Stop(error)) << error.toStdString();
  update("9202");
  update("9203");
  EXPECT_EQ(StoredRows(station.HistoryFile()).size(), 3u) << "kept in the station's file";

  ASSERT_TRUE(Server->Start(error)) << error.toStdString();
  ASSERT_TRUE(ServerHolds(3)) << "sent when the server is back";
  update("9204");
  const TStationRun run = station.Finish(watch);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();

  const auto rows = ServerRows();
  const auto local = StoredRows(station.HistoryFile());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Ids(rows), Ids(local)) << "each once, in the order stored";
  // Its loss and its return, once each.
  EXPECT_EQ(Lines(run.Err, QStringLiteral("The update history server ")), 2)
      << run.Err.toStdString();
  EXPECT_EQ(Lines(run.Err, QStringLiteral("cannot be reached")), 1) << run.Err.toStdString();
  EXPECT_EQ(Lines(station.TodaysLog(), QStringLiteral("is reached again, waiting records sent: 2")),
            1)
      << station.TodaysLog().toStdString();
  // Shown where its loss was shown.
  EXPECT_EQ(Lines(run.Err, QStringLiteral("is reached again, waiting records sent: 2")), 1)
      << run.Err.toStdString();
  EXPECT_EQ(BrokenEntries(station.TodaysLog()), QStringList()) << "one entry, one line";
}

// A server whose processes are stopped, its connections left open, answers
// nothing and never says so: devices plugged meanwhile are written and get
// their results as if there were no server, their records wait in the
// station's file, and Ctrl-C ends the run at once all the same.
TEST_F(ServerHistory, AFrozenServerHoldsUpNoDeviceAndCtrlCEndsTheRunAtOnce) {
  TStation& station = AddStation(QStringLiteral("station-f"));
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x56);
  QProcess* watch = station.Launch({QStringLiteral("watch"), image, QStringLiteral("--json")});
  QString seen;
  const auto resultOf = [](const char* serial) {
    return QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial));
  };
  ASSERT_TRUE(station.PlugBootloader("9601"));
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("9601"), seen)) << seen.toStdString();
  ASSERT_TRUE(ServerHolds(1));

  ASSERT_TRUE(Server->Freeze(true));
  // Far less than the server's statement time-out: nothing waits for it.
  for (const char* serial : {"9602", "9603"}) {
    ASSERT_TRUE(station.PlugBootloader(serial));
    EXPECT_TRUE(TStation::WaitForOutputWithin(watch, resultOf(serial), seen, 10000))
        << serial << " held up by the frozen server: " << seen.toStdString();
  }
  EXPECT_EQ(StoredRows(station.HistoryFile()).size(), 3u);
  QElapsedTimer ending;
  ending.start();
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = station.Finish(watch);
  // A bound, far above the run's own patience at its end, that the old
  // wait for the server (minutes) cannot meet.
  EXPECT_LT(ending.elapsed(), 5000) << "Ctrl-C waited for the frozen server";
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  EXPECT_TRUE(JsonLineOf(seen, "result", QStringLiteral("9602"))["ok"].toBool());
  EXPECT_TRUE(JsonLineOf(seen, "result", QStringLiteral("9603"))["ok"].toBool());

  ASSERT_TRUE(Server->Freeze(false));
  // The next run sends what waited.
  ASSERT_TRUE(station.PlugBootloader("9604"));
  ASSERT_EQ(
      station
          .Run({QStringLiteral("write"), image, QStringLiteral("--serial"), QStringLiteral("9604")})
          .ExitStatus,
      0);
  EXPECT_TRUE(ServerHolds(4));
}

// Another client holding the records' table locked: the station's lookups
// and records wait on the server (up to its statement time-out), the
// devices do not.
TEST_F(ServerHistory, ALockedTableHoldsUpNoDevice) {
  TStation& station = AddStation(QStringLiteral("station-g"));
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x57);
  QProcess* watch = station.Launch({QStringLiteral("watch"), image, QStringLiteral("--json")});
  QString seen;
  ASSERT_TRUE(station.PlugBootloader("9701"));
  ASSERT_TRUE(
      TStation::WaitForOutput(watch, QStringLiteral("\"serial\":\"9701\",\"skipped\""), seen))
      << seen.toStdString();
  ASSERT_TRUE(ServerHolds(1));

  {
    TServerConnection locker(*Server);
    ASSERT_TRUE(locker.Db().transaction());
    QSqlQuery lock(locker.Db());
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE update_history IN ACCESS EXCLUSIVE MODE")))
        << lock.lastError().text().toStdString();
    ASSERT_TRUE(station.PlugBootloader("9702"));
    EXPECT_TRUE(TStation::WaitForOutputWithin(
        watch, QStringLiteral("\"serial\":\"9702\",\"skipped\""), seen, 10000))
        << "held up by the locked table: " << seen.toStdString();
    locker.Db().rollback();
  }
  EXPECT_TRUE(ServerHolds(2)) << "sent once the table is free";
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = station.Finish(watch);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  EXPECT_TRUE(JsonLineOf(seen, "result", QStringLiteral("9702"))["ok"].toBool());
}

// --skip-recorded trusts what proves the device: another station's record
// of a serial is no proof (a blank device may carry the serial of one
// written elsewhere), so by default only this station's own records count;
// with =any-station the server's count too.
TEST_F(ServerHistory, SkipRecordedTrustsAnotherStationsRecordsOnlyWhenAsked) {
  TStation& first = AddStation(QStringLiteral("station-s1"));
  TStation& second = AddStation(QStringLiteral("station-s2"));
  const QString image = first.WriteImage("NXSV-10.80", 2, 0x58);
  const QString sameImage = second.WriteImage("NXSV-10.80", 2, 0x58);
  for (const char* serial : {"9801", "9802"}) {
    ASSERT_TRUE(first.PlugBootloader(serial, {"--written-version", "NXSV-10.80"}));
    ASSERT_EQ(first
                  .Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                        QString::fromLatin1(serial)})
                  .ExitStatus,
              0);
    // The second station's device carries the same serial and claims the
    // image's version, but its flash holds nothing of it.
    ASSERT_TRUE(second.PlugBootloader(serial, {"--firmware", "NXSV-10.80"}));
  }
  ASSERT_TRUE(ServerHolds(2));

  const TStationRun own = second.Run({QStringLiteral("write"), sameImage,
                                      QStringLiteral("--serial"), QStringLiteral("9801"),
                                      QStringLiteral("--skip-recorded"), QStringLiteral("--json")});
  EXPECT_EQ(own.ExitStatus, 0) << own.Err.toStdString();
  const QJsonObject written = JsonLineOf(own.Out, "result", QStringLiteral("9801"));
  EXPECT_FALSE(written["skipped"].toBool()) << own.Out.toStdString();
  EXPECT_GT(written["sectorsWritten"].toInt(), 0);
  EXPECT_TRUE(second.HoldsImage("9801", FirstStartE));

  const TStationRun any = second.Run(
      {QStringLiteral("write"), sameImage, QStringLiteral("--serial"), QStringLiteral("9802"),
       QStringLiteral("--skip-recorded=any-station"), QStringLiteral("--json")});
  EXPECT_EQ(any.ExitStatus, 0) << any.Err.toStdString();
  const QJsonObject trusted = JsonLineOf(any.Out, "result", QStringLiteral("9802"));
  EXPECT_TRUE(trusted["skipped"].toBool()) << any.Out.toStdString();
  EXPECT_TRUE(trusted["message"].toString().contains(QStringLiteral("station station-s1")))
      << trusted["message"].toString().toStdString();
}

// A crash between the server's commit and the station's mark: the station
// sends those records again, and the server keeps one copy of each.
TEST_F(ServerHistory, ARecordSentAgainAfterALostMarkIsKeptOnce) {
  TStation& station = AddStation(QStringLiteral("station-d"));
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x53);
  ASSERT_TRUE(station.PlugBootloader("9301"));
  ASSERT_TRUE(station.PlugBootloader("9302"));
  ASSERT_EQ(station.Run({QStringLiteral("write"), image, QStringLiteral("--all")}).ExitStatus, 0);
  ASSERT_EQ(ServerRows().size(), 2u);
  {
    TSqliteFile file(station.HistoryFile());
    ASSERT_TRUE(RunSql(file.Db(), {QStringLiteral("DELETE FROM forward_mark")}));
  }
  ASSERT_TRUE(station.PlugBootloader("9303"));
  ASSERT_EQ(
      station
          .Run({QStringLiteral("write"), image, QStringLiteral("--serial"), QStringLiteral("9303")})
          .ExitStatus,
      0);
  const auto rows = ServerRows();
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(Ids(rows), Ids(StoredRows(station.HistoryFile())));
}

// The first schema as its program made it on the server, with one record.
const QStringList Version1Server = {
    QStringLiteral("CREATE TABLE update_history (seq BIGINT GENERATED BY DEFAULT AS IDENTITY "
                   "PRIMARY KEY, record_id TEXT NOT NULL UNIQUE, started_at TEXT NOT NULL, "
                   "ended_at TEXT NOT NULL, station TEXT NOT NULL, library TEXT NOT NULL, "
                   "serial_text TEXT NOT NULL, serial_number BIGINT NOT NULL, processor_id BIGINT "
                   "NOT NULL, sector_table TEXT NOT NULL, bootloader_version TEXT NOT NULL, "
                   "firmware_before TEXT NOT NULL, image_version TEXT NOT NULL, image_date TEXT "
                   "NOT NULL, image_sha256 TEXT NOT NULL, image_source TEXT NOT NULL, result_code "
                   "BIGINT NOT NULL, last_response BIGINT NOT NULL, elapsed_ms BIGINT NOT NULL, "
                   "sectors_written BIGINT NOT NULL, sectors_skipped BIGINT NOT NULL, "
                   "sectors_protected BIGINT NOT NULL, stopped_by TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
    QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
    QStringLiteral("INSERT INTO update_history (record_id, started_at, ended_at, station, library, "
                   "serial_text, serial_number, processor_id, sector_table, bootloader_version, "
                   "firmware_before, image_version, image_date, image_sha256, image_source, "
                   "result_code, last_response, elapsed_ms, sectors_written, sectors_skipped, "
                   "sectors_protected, stopped_by) VALUES ('0b7e5a52-0000-4000-8000-000000000002', "
                   "'2023-01-02T03:04:05.006Z', '2023-01-02T03:04:25.006Z', 'old-bench', 'ftdi', "
                   "'9401', 9401, 3221225472, 'E (sectors 10-29)', 'NXBL-1.04', 'NXSV-10.60', "
                   "'NXSV-10.70', '', 'ab', 'carried', 0, 128, 20000, 2, 0, 0, '')"),
};

// The password from the environment this time.
TEST_F(ServerHistory, AServerOfTheFirstSchemaIsBroughtUpAndKeepsItsRecords) {
  {
    TServerConnection connection(*Server);
    QString failed;
    ASSERT_TRUE(RunSql(connection.Db(), Version1Server, &failed)) << failed.toStdString();
  }
  TStation& station = AddStation(QStringLiteral("station-e"));
  station.ExtraEnvironment = {QStringLiteral("PGPASSWORD=") + Server->Password()};
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x54);
  ASSERT_TRUE(station.PlugBootloader("9401"));
  const TStationRun run = station.Run({QStringLiteral("write"), image, QStringLiteral("--all")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err.toStdString();

  TServerConnection connection(*Server);
  EXPECT_EQ(StoredSchemaVersion(connection.Db()), HistorySchemaVersion);
  const auto rows = StoredRows(connection.Db());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["station"].toString(), "old-bench");
  EXPECT_EQ(rows[0]["processor_id"].toLongLong(), 3221225472LL);
  EXPECT_EQ(rows[0]["message"].toString(), "");
  EXPECT_EQ(rows[1]["station"].toString(), "station-e");
  EXPECT_EQ(rows[1]["message"].toString(), "Firmware updating is successfully completed");
  // The connecting device was told its last update, which the old station wrote.
  const TStationRun again = station.Run(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--log")});
  EXPECT_EQ(again.ExitStatus, 0);
  EXPECT_EQ(Lines(station.TodaysLog(), QStringLiteral("at station station-e: firmware NXSV-10.80, "
                                                      "completed successfully")),
            1)
      << station.TodaysLog().toStdString();
}

struct TPasswordCase {
  const char* Name;
  std::function<QString(const TPostgresServer&)> Settings;      // the Database= value
  std::function<QString(const TPostgresServer&)> PasswordFile;  // empty: the right one
  const char* Said;  // a pattern of the one line of standard error that says why
};

void PrintTo(const TPasswordCase& c, std::ostream* out) {
  *out << c.Name;
}

class ServerPassword : public ServerHistory, public ::testing::WithParamInterface<TPasswordCase> {};

// Updating goes on and the record waits in the file; the password never
// appears in what the program says or writes.
TEST_P(ServerPassword, ThatCannotBeUsedLeavesRecordsInTheStationsFile) {
  const TPasswordCase& c = GetParam();
  TStation& station = AddStation(QStringLiteral("station-f"), c.Settings(*Server));
  if (c.PasswordFile) {
    station.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") + c.PasswordFile(*Server)};
  }
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x55);
  ASSERT_TRUE(station.PlugBootloader("9501"));
  const TStationRun run = station.Run(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--log")});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(station.HoldsImage("9501", FirstStartE));
  EXPECT_EQ(run.Err.split(QLatin1Char('\n'))
                .filter(QRegularExpression(QString::fromLatin1(c.Said)))
                .size(),
            1)
      << run.Err.toStdString();
  // The server answered: it is not said to be out of reach.
  EXPECT_FALSE(run.Err.contains(QStringLiteral("cannot be reached"))) << run.Err.toStdString();
  EXPECT_EQ(BrokenEntries(station.TodaysLog()), QStringList()) << "one entry, one line";
  EXPECT_EQ(StoredRows(station.HistoryFile()).size(), 1u);
  EXPECT_TRUE(ServerRows().empty());
  for (const QString& text : {run.Out, run.Err, station.TodaysLog()}) {
    EXPECT_FALSE(text.contains(Server->Password()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ServerHistory, ServerPassword,
    ::testing::Values(
        TPasswordCase{"InTheSettings",
                      [](const TPostgresServer& s) {
                        return s.ConnectionText() + QStringLiteral(" password=") + s.Password();
                      },
                      nullptr, "holds a password and is not used"},
        TPasswordCase{"InTheSettingsUri",
                      [](const TPostgresServer& s) {
                        return QStringLiteral("postgresql://nxfw:%1@127.0.0.1:%2/history")
                            .arg(s.Password())
                            .arg(s.Port());
                      },
                      nullptr, "holds a password and is not used"},
        TPasswordCase{"WrongInThePasswordFile",
                      [](const TPostgresServer& s) { return s.ConnectionText(); },
                      [](const TPostgresServer& s) {
                        return s.PasswordFile(QStringLiteral("not-") + s.Password());
                      },
                      "refuses the connection: .*password authentication failed"},
        // The password file has a line for the right database
        // only: the server asks, and the station has none to give.
        TPasswordCase{"WrongDatabaseName",
                      [](const TPostgresServer& s) {
                        return s.ConnectionText().replace(QStringLiteral("dbname=history"),
                                                          QStringLiteral("dbname=nosuchdb"));
                      },
                      nullptr,
                      "asks for a password, and none is given for user nxfw and "
                      "database nosuchdb"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A station speaks to a server over the network only through TLS unless its
// connection text asks otherwise, and its log says which mode is in effect;
// a mode the text names (verify-full) is kept as it is.
struct TProtectionCase {
  const char* Name;
  bool ServerTls;
  const char* Added;  // appended to the connection text
  bool Arrives;       // the record reaches the server
  const char* Said;   // in standard error, or in the log when it arrives
  bool OverTls;       // the server saw the station's connection with TLS
};

void PrintTo(const TProtectionCase& c, std::ostream* out) {
  *out << c.Name;
}

class ConnectionProtection : public ServerHistory,
                             public ::testing::WithParamInterface<TProtectionCase> {};

TEST_P(ConnectionProtection, IsTlsUnlessTheTextSaysOtherwise) {
  const TProtectionCase& c = GetParam();
  std::unique_ptr<TPostgresServer> plain;
  TPostgresServer* server = Server.get();
  if (!c.ServerTls) {
    plain = std::make_unique<TPostgresServer>(false);
    QString error;
    ASSERT_TRUE(plain->Create(error)) << error.toStdString();
    server = plain.get();
  }
  TStation& station =
      AddStation(QStringLiteral("station-t"), server->ConnectionText() + QLatin1String(c.Added));
  station.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") + server->PasswordFile()};
  const QString image = station.WriteImage("NXSV-10.80", 2, 0x56);
  ASSERT_TRUE(station.PlugBootloader("9601"));
  const TStationRun run = station.Run(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--log")});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(station.HoldsImage("9601", FirstStartE));
  TServerConnection connection(*server);
  ASSERT_TRUE(connection.IsOpen()) << connection.Db().lastError().text().toStdString();
  EXPECT_EQ(StoredRows(connection.Db()).size(), c.Arrives ? 1u : 0u) << run.Err.toStdString();
  const QString said = QString::fromLatin1(c.Said);
  EXPECT_EQ(Lines(c.Arrives ? station.TodaysLog() : run.Err, said), 1)
      << run.Err.toStdString() << station.TodaysLog().toStdString();
  const QStringList stations =
      server->Log().split(QLatin1Char('\n')).filter(QStringLiteral("application_name=nxfwflash"));
  if (c.Arrives) {
    ASSERT_FALSE(stations.isEmpty()) << server->Log().toStdString();
  }
  for (const QString& line : stations) {
    EXPECT_EQ(line.contains(QStringLiteral("SSL enabled")), c.OverTls) << line.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    ServerHistory, ConnectionProtection,
    ::testing::Values(TProtectionCase{"TlsWithoutBeingAsked", true, "", true,
                                      "is reached with sslmode=require", true},
                      TProtectionCase{"NeverInTheClearUnasked", false, "", false,
                                      "server does not support SSL, but SSL was required", false},
                      TProtectionCase{"InTheClearWhenTheTextSaysSo", false, " sslmode=disable",
                                      true, "is reached with sslmode=disable", false},
                      TProtectionCase{
                          "VerifyFullKeptAsGiven", true,
                          " sslmode=verify-full sslrootcert=/nonexistent/root.crt", false,
                          "root certificate file \"/nonexistent/root.crt\" does not exist", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same records totalled by a server and by a station's own file: the
// same groups, counts, medians and order, whichever database does the sums.
TEST_F(ServerHistory, ASummaryFromTheServerIsTheSummaryFromAFile) {
  qputenv("PGPASSFILE", Server->PasswordFile().toLocal8Bit());
  const TParsedServerAddress address = ParseServerAddress(Server->ConnectionText());
  ASSERT_TRUE(address.Address) << address.Detail.toStdString();
  QString error;
  auto server = THistoryDatabase::OpenServer(*address.Address, QStringLiteral("test"), error);
  ASSERT_NE(server, nullptr) << error.toStdString();
  ASSERT_TRUE(server->Append(GroupingSampleRecords(), error)) << error.toStdString();
  server.reset();

  // One station reads the server only (it has written nothing), the other
  // only its own file, which holds the same records.
  TStation& reader = AddStation(QStringLiteral("station-a"));
  TStation& alone = AddStation(QStringLiteral("station-b"), QStringLiteral(""));
  auto file =
      THistoryDatabase::OpenFile(alone.HistoryFile(), THistoryDatabase::TAccess::ReadWrite, error);
  ASSERT_NE(file, nullptr) << error.toStdString();
  ASSERT_TRUE(file->Append(GroupingSampleRecords(), error)) << error.toStdString();
  file.reset();
  ASSERT_FALSE(QFileInfo::exists(reader.HistoryFile()));

  for (const char* by : {"day", "station", "image"}) {
    SCOPED_TRACE(by);
    const QStringList command = {QStringLiteral("history"), QStringLiteral("--summary"),
                                 QStringLiteral("--by"), QString::fromLatin1(by),
                                 QStringLiteral("--json")};
    const TStationRun fromServer = reader.Run(command);
    const TStationRun fromFile = alone.Run(command);
    EXPECT_EQ(fromServer.ExitStatus, 0) << fromServer.Err.toStdString();
    EXPECT_EQ(fromFile.ExitStatus, 0) << fromFile.Err.toStdString();
    EXPECT_FALSE(fromFile.Out.isEmpty());
    EXPECT_EQ(fromServer.Out, fromFile.Out);
  }
}

}  // namespace
