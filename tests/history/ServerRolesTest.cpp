// SPDX-License-Identifier: Apache-2.0
// The shared server's roles, with real logins on a real server: a station's
// login adds and reads records and reads the approved images, an approver's
// login also approves and revokes; nobody changes or removes a record; and
// who recorded, approved or revoked, and when, is the server's own stamp,
// whatever a client sends, through nxfwflash or through plain SQL.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include "PostgresServer.h"
#include "PostgresTest.h"
#include "ServerStations.h"
#include "StoredRows.h"
#include "history/HistorySchema.h"

namespace {

const QStringList RequireApproved = {QStringLiteral("[IMAGES]"),
                                     QStringLiteral("RequireApproved=1")};

QString Sha256Of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromLatin1(
      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

struct TLogin {
  QString Name;
  QString Password;
};

class ServerRoles : public TServerStationsTest {
 protected:
  void SetUp() override {
    TServerStationsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // The server's owner brings the database up, which makes the roles.
    TStation& owner = AddStation(QStringLiteral("owner"));
    ASSERT_EQ(owner.Run({"image", "list"}).ExitStatus, 0);
    QString error;
    Station = {
        QStringLiteral("line_station"),
        Server->AddLogin(QStringLiteral("line_station"), QStringLiteral("nxfw_station"), error)};
    ASSERT_FALSE(Station.Password.isEmpty()) << error.toStdString();
    Approver = {
        QStringLiteral("qa_lead"),
        Server->AddLogin(QStringLiteral("qa_lead"), QStringLiteral("nxfw_approver"), error)};
    ASSERT_FALSE(Approver.Password.isEmpty()) << error.toStdString();
  }

  // A station whose settings name the server as `login`.
  TStation& AddStationAs(const QString& name, const TLogin& login,
                         const QStringList& settings = {}) {
    TStation& station = AddStation(name, Server->ConnectionText(login.Name), settings);
    station.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") +
                                Server->PasswordFile(login.Name, login.Password)};
    return station;
  }

  // Runs `sql` as `login`; the server's error, empty when it was done.
  QString SqlAs(const TLogin& login, const QString& sql) {
    TServerConnection connection(*Server, login.Name, login.Password);
    if (!connection.IsOpen()) {
      return QStringLiteral("not connected: ") + connection.Db().lastError().text();
    }
    QSqlQuery query(connection.Db());
    return query.exec(sql) ? QString() : query.lastError().text();
  }

  QVariantMap Approval(const QString& sha) {
    TServerConnection connection(*Server);
    QSqlQuery query(connection.Db());
    query.prepare(
        QStringLiteral("SELECT approved_by, revoked_at, revoked_by, station"
                       " FROM image_approval WHERE sha256 = :sha"));
    query.bindValue(QStringLiteral(":sha"), sha);
    QVariantMap row;
    if (query.exec() && query.next()) {
      for (const char* name : {"approved_by", "revoked_at", "revoked_by", "station"}) {
        row[QLatin1String(name)] = query.value(QLatin1String(name));
      }
    }
    return row;
  }

  TLogin Station;
  TLogin Approver;
};

TEST_F(ServerRoles, AStationsLoginNeitherApprovesNorRevokesNorForges) {
  TStation& line = AddStationAs(QStringLiteral("line-1"), Station, RequireApproved);
  TStation& qa = AddStationAs(QStringLiteral("qa-bench"), Approver);
  const QString release = qa.WriteImage("NXSV-10.80", 2, 0x71);
  const QString evil = line.WriteImage("NXSV-66.60", 2, 0x72);
  const QString releaseSha = Sha256Of(release);
  const QString evilSha = Sha256Of(evil);

  const TStationRun approved = qa.Run({"image", "approve", release, "--note", "release by QA"});
  ASSERT_EQ(approved.ExitStatus, 0) << approved.Err.toStdString();
  EXPECT_TRUE(approved.Out.contains(QStringLiteral("by qa_lead"))) << approved.Out.toStdString();

  // Through the program: told in words, and nothing changes.
  const TStationRun approve = line.Run({"image", "approve", evil});
  EXPECT_EQ(approve.ExitStatus, 1);
  EXPECT_TRUE(approve.Err.contains(QStringLiteral("this login may not approve images")))
      << approve.Err.toStdString();
  const TStationRun revoke = line.Run({"image", "revoke", releaseSha});
  EXPECT_EQ(revoke.ExitStatus, 1);
  EXPECT_TRUE(revoke.Err.contains(QStringLiteral("this login may not revoke images")))
      << revoke.Err.toStdString();

  // Through plain SQL: refused by the server.
  const QString forged[] = {
      QStringLiteral("UPDATE image_approval SET approved_by = 'qa_lead', station = 'qa-bench'"),
      QStringLiteral("UPDATE image_approval SET revoked_at = now()"),
      QStringLiteral("INSERT INTO image_approval (sha256, file_name, station, note) VALUES ('") +
          evilSha + QStringLiteral("', 'evil', 'qa-bench', '')"),
      QStringLiteral("DELETE FROM image_approval"),
      QStringLiteral("UPDATE update_history SET result_code = 0"),
      QStringLiteral("DELETE FROM update_history"),
      QStringLiteral("TRUNCATE update_history"),
      QStringLiteral("DROP TABLE update_history"),
      QStringLiteral("ALTER TABLE update_history DISABLE TRIGGER ALL"),
  };
  for (const QString& sql : forged) {
    EXPECT_FALSE(SqlAs(Station, sql).isEmpty()) << "allowed: " << sql.toStdString();
  }

  const auto images = JsonLines(line.Run({"image", "list", "--json"}).Out);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]["sha256"].toString(), releaseSha);
  EXPECT_EQ(images[0]["approvedBy"].toString(), QStringLiteral("qa_lead"));
  EXPECT_EQ(images[0]["station"].toString(), QStringLiteral("qa-bench"));
  EXPECT_FALSE(images[0]["revoked"].toBool());

  // The station refuses its own image and still writes the release (one
  // image file at a time in its folder).
  for (const char* serial : {"9501", "9502"}) {
    ASSERT_TRUE(line.PlugBootloader(serial, {"--kind", "ftdi"}));
  }
  ASSERT_EQ(Sha256Of(line.WriteImage("NXSV-66.60", 2, 0x72)), evilSha);
  EXPECT_EQ(line.Run({"write", evil, "--serial", "9502"}).ExitStatus, 2);
  EXPECT_EQ(line.Bus.deviceInfo("9502")["last-finish"], "");
  const QString lineRelease = line.WriteImage("NXSV-10.80", 2, 0x71);
  ASSERT_EQ(Sha256Of(lineRelease), releaseSha);
  EXPECT_EQ(line.Run({"write", lineRelease, "--serial", "9501"}).ExitStatus, 0);
  // Its record reached the server under its own login.
  TServerConnection connection(*Server);
  QSqlQuery recorded(connection.Db());
  ASSERT_TRUE(recorded.exec(
      QStringLiteral("SELECT recorded_by FROM update_history WHERE serial_text = '9501'")))
      << recorded.lastError().text().toStdString();
  ASSERT_TRUE(recorded.next()) << "the station's record is on the server";
  EXPECT_EQ(recorded.value(0).toString(), Station.Name);
}

TEST_F(ServerRoles, TheServerStampsWhoRecordedWhatEveryLoginSends) {
  // A station may add records (that is its work), but never in another's
  // name or at another time.
  for (const TLogin& login : {Station, Approver}) {
    const QString recordId = QStringLiteral("forged-") + login.Name;
    EXPECT_EQ(
        SqlAs(login,
              QStringLiteral(
                  "INSERT INTO update_history (record_id, started_at, ended_at, station, library,"
                  " serial_text, serial_number, processor_id, sector_table, bootloader_version,"
                  " firmware_before, image_version, image_date, image_sha256, image_source,"
                  " result_code, last_response, elapsed_ms, sectors_written, sectors_skipped,"
                  " sectors_protected, stopped_by, recorded_by, recorded_at) VALUES ('") +
                  recordId +
                  QStringLiteral("', '', '', 'qa-bench', 'ftdi', '7', 7, 0, '', '', '', '', '',"
                                 " '', '', 0, 0, 0, 0, 0, 0, '', 'someone_else',"
                                 " '2001-01-01T00:00:00Z')")),
        QString())
        << login.Name.toStdString();
    TServerConnection connection(*Server);
    QSqlQuery query(connection.Db());
    query.prepare(QStringLiteral(
        "SELECT recorded_by, recorded_at > now() - interval '1 hour' FROM update_history"
        " WHERE record_id = :id"));
    query.bindValue(QStringLiteral(":id"), recordId);
    ASSERT_TRUE(query.exec() && query.next()) << query.lastError().text().toStdString();
    EXPECT_EQ(query.value(0).toString(), login.Name);
    EXPECT_TRUE(query.value(1).toBool()) << "the server's clock, not the client's";
    // Once there, it stays as it is, for every login.
    EXPECT_FALSE(
        SqlAs(login, QStringLiteral("UPDATE update_history SET result_code = 1")).isEmpty());
    EXPECT_FALSE(SqlAs(login, QStringLiteral("DELETE FROM update_history")).isEmpty());
  }
}

TEST_F(ServerRoles, AnApproversRevocationHoldsHoweverItIsWritten) {
  TStation& qa = AddStationAs(QStringLiteral("qa-bench"), Approver);
  TStation& line = AddStationAs(QStringLiteral("line-1"), Station, RequireApproved);
  const QString image = qa.WriteImage("NXSV-10.81", 2, 0x73);
  const QString sha = Sha256Of(image);
  ASSERT_EQ(qa.Run({"image", "approve", image}).ExitStatus, 0);

  // Plain SQL, naming someone else and another time: the server's stamp
  // stands, and the revocation counts.
  EXPECT_EQ(SqlAs(Approver, QStringLiteral("UPDATE image_approval SET revoked_at = '1999-01-01',"
                                           " revoked_by = 'someone_else', approved_by = 'x'")),
            QString());
  const QVariantMap row = Approval(sha);
  EXPECT_EQ(row["revoked_by"].toString(), QStringLiteral("qa_lead"));
  EXPECT_EQ(row["approved_by"].toString(), QStringLiteral("qa_lead"));
  EXPECT_GT(row["revoked_at"].toDateTime().date().year(), 2000);

  const auto images = JsonLines(line.Run({"image", "list", "--json"}).Out);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0]["revoked"].toBool());
  EXPECT_EQ(images[0]["revokedBy"].toString(), QStringLiteral("qa_lead"));
  const QString lineImage = line.WriteImage("NXSV-10.81", 2, 0x73);
  ASSERT_TRUE(line.PlugBootloader("9601", {"--kind", "ftdi"}));
  const TStationRun refused = line.Run({"write", lineImage, "--serial", "9601"});
  EXPECT_EQ(refused.ExitStatus, 2) << refused.Err.toStdString();
  EXPECT_TRUE(refused.Err.contains(QStringLiteral("revoked"))) << refused.Err.toStdString();
  EXPECT_EQ(line.Bus.deviceInfo("9601")["last-finish"], "");

  // Approved afresh through the program: the stamp is the approver's.
  const TStationRun again = qa.Run({"image", "approve", image});
  EXPECT_EQ(again.ExitStatus, 0) << again.Err.toStdString();
  EXPECT_TRUE(Approval(sha)["revoked_at"].isNull());
  const TStationRun revoked = qa.Run({"image", "revoke", sha});
  EXPECT_EQ(revoked.ExitStatus, 0) << revoked.Err.toStdString();
  EXPECT_TRUE(revoked.Out.contains(QStringLiteral("by qa_lead"))) << revoked.Out.toStdString();
}

// The server's identity: checked only with verify-full, said once where it
// is not; a server whose certificate the given authority did not sign is
// refused (as another server answering in its place would be).
TEST_F(ServerRoles, TheServersIdentityIsCheckedWithVerifyFullAndSaidOnceWhenNot) {
  TStation& unchecked = AddStationAs(QStringLiteral("line-1"), Station);
  const TStationRun plain = unchecked.Run({"image", "list"});
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err.toStdString();
  EXPECT_EQ(plain.Err.count(QStringLiteral("is not checked")), 1) << plain.Err.toStdString();

  const QString verified = Server->ConnectionText(Station.Name) +
                           QStringLiteral(" sslmode=verify-full sslrootcert=") +
                           Server->CertificateFile();
  TStation& checked = AddStation(QStringLiteral("line-2"), verified);
  checked.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") +
                              Server->PasswordFile(Station.Name, Station.Password)};
  const TStationRun good = checked.Run({"image", "list"});
  EXPECT_EQ(good.ExitStatus, 0) << good.Err.toStdString();
  EXPECT_FALSE(good.Err.contains(QStringLiteral("is not checked"))) << good.Err.toStdString();

  const QString authorities = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
  if (QFile::exists(authorities)) {
    TStation& rogue =
        AddStation(QStringLiteral("line-3"),
                   Server->ConnectionText(Station.Name) +
                       QStringLiteral(" sslmode=verify-full sslrootcert=") + authorities);
    rogue.ExtraEnvironment = checked.ExtraEnvironment;
    const TStationRun refused = rogue.Run({"image", "list"});
    EXPECT_EQ(refused.ExitStatus, 1) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("cannot be used")))
        << refused.Err.toStdString();
  }
}

// A server that ran an older program: its revocations were texts, its
// records had no stamp. Brought up, every revocation it had still revokes
// (a text that is no time as well, at the time of the upgrade), standing
// approvals stand, and the old records keep an empty stamp.
using ServerUpgrade = TPostgresTest;

TEST_F(ServerUpgrade, KeepsEveryRevocationAndLeavesOldRecordsUnstamped) {
  TServerConnection connection(*Server);
  ASSERT_TRUE(connection.IsOpen());
  QString error;
  ASSERT_TRUE(MigrateHistory(connection.Db(), TSqlDialect::Postgres, error, 4))
      << error.toStdString();
  const QString a(64, QLatin1Char('a'));
  const QString b(64, QLatin1Char('b'));
  const QString c(64, QLatin1Char('c'));
  ASSERT_TRUE(RunSql(
      connection.Db(),
      {QStringLiteral("INSERT INTO image_approval VALUES ('%1', 'a.eraw', "
                      "'2024-05-01T09:00:00.000Z', 'qa', 'qa', '', '', '')")
           .arg(a),
       QStringLiteral("INSERT INTO image_approval VALUES ('%1', 'b.eraw', "
                      "'2024-05-01T09:00:00.000Z', 'qa', 'qa', '', '2024-05-02T08:30:00.000Z', "
                      "'lead')")
           .arg(b),
       QStringLiteral("INSERT INTO image_approval VALUES ('%1', 'c.eraw', 'yesterday?', 'qa',"
                      " 'qa', '', 'yes', 'lead')")
           .arg(c),
       QStringLiteral(
           "INSERT INTO update_history (record_id, started_at, ended_at, station, library,"
           " serial_text, serial_number, processor_id, sector_table, bootloader_version,"
           " firmware_before, image_version, image_date, image_sha256, image_source,"
           " result_code, last_response, elapsed_ms, sectors_written, sectors_skipped,"
           " sectors_protected, stopped_by) VALUES ('old', '', '', 'line-1', 'ftdi', '7', 7, 0,"
           " '', '', '', '', '', '', '', 0, 0, 0, 0, 0, 0, '')")}))
      << "the old rows";
  ASSERT_TRUE(MigrateHistory(connection.Db(), TSqlDialect::Postgres, error)) << error.toStdString();

  QSqlQuery query(connection.Db());
  ASSERT_TRUE(query.exec(QStringLiteral(
      "SELECT sha256, revoked_at IS NULL, revoked_at = '2024-05-02 08:30:00+00',"
      " revoked_at > now() - interval '1 hour' FROM image_approval ORDER BY sha256")))
      << query.lastError().text().toStdString();
  std::vector<std::vector<bool>> rows;
  while (query.next()) {
    rows.push_back({query.value(1).toBool(), query.value(2).toBool(), query.value(3).toBool()});
  }
  EXPECT_EQ(rows, (std::vector<std::vector<bool>>{
                      {true, false, false},  // a stands
                      {false, true, false},  // b at its own time
                      {false, false, true},  // c at the upgrade's
                  }));
  ASSERT_TRUE(query.exec(QStringLiteral("SELECT recorded_by FROM update_history")));
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toString(), QString());
  EXPECT_EQ(StoredSchemaVersion(connection.Db()), HistorySchemaVersion);
}

}  // namespace
