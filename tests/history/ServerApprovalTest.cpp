// SPDX-License-Identifier: Apache-2.0
// Images approved centrally on a shared PostgreSQL server that the test
// starts, through the real nxfwflash against the emulator: one station
// approves and revokes, another requires approval, refuses what the server
// has not approved or has revoked, goes on with its own copy of the list
// while the server is away (saying so, and how old the copy is), and its
// records carry whether the image was approved. Approving needs the server.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>

#include "ServerStations.h"

namespace {

QString Sha256Of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromLatin1(
      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

using ServerApproval = TServerStationsTest;

const QStringList RequireApproved = {QStringLiteral("[IMAGES]"),
                                     QStringLiteral("RequireApproved=1")};

TEST_F(ServerApproval, AStationWritesOnlyWhatTheServerApproved) {
  TStation& office = AddStation(QStringLiteral("office"));
  TStation& line = AddStation(QStringLiteral("line-1"), {}, RequireApproved);
  const QString image = line.WriteImage("NXSV-10.80", 2, 0x61);
  const QString sha = Sha256Of(image);
  for (const char* serial : {"9401", "9402", "9403", "9404"}) {
    ASSERT_TRUE(line.PlugBootloader(serial, {"--kind", "ftdi"}));
  }

  // Not approved yet: refused, naming the file and its hash.
  const TStationRun unapproved = line.Run({"write", image, "--serial", "9401"});
  EXPECT_EQ(unapproved.ExitStatus, 2) << unapproved.Err.toStdString();
  EXPECT_TRUE(unapproved.Err.contains(image) && unapproved.Err.contains(sha))
      << unapproved.Err.toStdString();
  EXPECT_TRUE(unapproved.Err.contains(QStringLiteral("not approved")))
      << unapproved.Err.toStdString();
  EXPECT_EQ(line.Bus.deviceInfo("9401")["last-finish"], "") << "no device is touched";

  // Approved at the office (the image file is the same bytes there).
  const TStationRun approved =
      office.Run({"image", "approve", image, "--note", "release 10.80, o'brien's build"});
  EXPECT_EQ(approved.ExitStatus, 0) << approved.Err.toStdString();
  EXPECT_TRUE(approved.Out.contains(sha));
  const TStationRun listed = line.Run({"image", "list", "--json"});
  EXPECT_EQ(listed.ExitStatus, 0) << listed.Err.toStdString();
  const auto images = JsonLines(listed.Out);
  ASSERT_EQ(images.size(), 1u) << listed.Out.toStdString();
  EXPECT_EQ(images[0]["type"].toString(), QStringLiteral("image"));
  EXPECT_EQ(images[0]["sha256"].toString(), sha);
  EXPECT_EQ(images[0]["note"].toString(), QStringLiteral("release 10.80, o'brien's build"));
  EXPECT_EQ(images[0]["station"].toString(), QStringLiteral("office"));
  EXPECT_FALSE(images[0]["approvedBy"].toString().isEmpty());
  EXPECT_FALSE(images[0]["revoked"].toBool());
  const TStationRun csv = line.Run({"image", "list", "--csv"});
  EXPECT_TRUE(
      csv.Out.startsWith(QStringLiteral("sha256,fileName,approvedAt,approvedBy,station,"
                                        "note,revoked,revokedAt,revokedBy\r\n")))
      << csv.Out.toStdString();

  const TStationRun written = line.Run({"write", image, "--serial", "9401", "--json"});
  EXPECT_EQ(written.ExitStatus, 0) << written.Err.toStdString();
  EXPECT_TRUE(line.HoldsImage("9401", FirstStartE));

  // The server away: the station's copy stands in, and the log says so.
  QString error;
  ASSERT_TRUE(Server->Stop(error)) << error.toStdString();
  const TStationRun away = line.Run({"write", image, "--serial", "9402", "--json"});
  EXPECT_EQ(away.ExitStatus, 0) << away.Err.toStdString();
  EXPECT_TRUE(away.Err.contains(QStringLiteral("this station's copy"))) << away.Err.toStdString();
  EXPECT_TRUE(away.Err.contains(QStringLiteral("min ago"))) << away.Err.toStdString();
  EXPECT_TRUE(line.HoldsImage("9402", FirstStartE));
  // Its record waits for the server, and the run says so.
  EXPECT_EQ(JsonLineOf(away.Out, "history", "9402")["state"].toString(), QStringLiteral("waiting"))
      << away.Out.toStdString();
  ASSERT_TRUE(Server->Start(error)) << error.toStdString();

  // Revoked: refused from then on, saying when and by whom.
  const TStationRun revoked = office.Run({"image", "revoke", sha.toUpper()});
  EXPECT_EQ(revoked.ExitStatus, 0) << revoked.Err.toStdString();
  EXPECT_EQ(office.Run({"image", "revoke", sha}).ExitStatus, 1) << "revoked already";
  const TStationRun refused = line.Run({"write", image, "--serial", "9403"});
  EXPECT_EQ(refused.ExitStatus, 2) << refused.Err.toStdString();
  EXPECT_TRUE(refused.Err.contains(sha) && refused.Err.contains(QStringLiteral("revoked")))
      << refused.Err.toStdString();
  EXPECT_EQ(line.Bus.deviceInfo("9403")["last-finish"], "");

  // The records say whether the image was approved; a station that does
  // not require approval does not ask, and records that it was not checked.
  const TStationRun line9401 = office.Run({"history", "--json", "--serial", "9401"});
  const auto records = JsonLines(line9401.Out);
  ASSERT_FALSE(records.empty()) << line9401.Err.toStdString();
  EXPECT_TRUE(records.front()["imageApproved"].toBool());
  EXPECT_EQ(records.front()["portName"].toString(), QString());
  ASSERT_TRUE(office.PlugBootloader("9404", {"--kind", "ftdi"}));
  const TStationRun unchecked = office.Run({"write", image, "--serial", "9404", "--json"});
  EXPECT_EQ(unchecked.ExitStatus, 0) << "revoked, but this station does not ask";
  const auto officeRecords = JsonLines(office.Run({"history", "--json", "--serial", "9404"}).Out);
  ASSERT_FALSE(officeRecords.empty());
  EXPECT_FALSE(officeRecords.front()["imageApproved"].toBool());
}

TEST_F(ServerApproval, ApprovingNeedsTheServer) {
  TStation& office =
      AddStation(QStringLiteral("office"), QStringLiteral("host=127.0.0.1 port=1 dbname=h user=u"));
  const QString image = office.WriteImage("NXSV-10.80", 2, 0x62);
  const TStationRun approve = office.Run({"image", "approve", image});
  EXPECT_EQ(approve.ExitStatus, 1);
  EXPECT_TRUE(approve.Err.contains(QStringLiteral("cannot be used"))) << approve.Err.toStdString();
  EXPECT_EQ(office.Run({"image", "list"}).ExitStatus, 1);
  EXPECT_EQ(office.Run({"image", "revoke", QString(63, QLatin1Char('a'))}).ExitStatus, 2)
      << "not a SHA-256: a usage error";
  // A file that is no image is not approved.
  const QString junk = office.Path(QStringLiteral("junk.eraw"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  file.close();
  EXPECT_EQ(office.Run({"image", "approve", junk}).ExitStatus, 1);
}

TEST_F(ServerApproval, RequireHistoryRefusesAServerItCannotReach) {
  TStation& line =
      AddStation(QStringLiteral("line-1"), QStringLiteral("host=127.0.0.1 port=1 dbname=h user=u"));
  const QString image = line.WriteImage("NXSV-10.80", 2, 0x63);
  ASSERT_TRUE(line.PlugBootloader("9411", {"--kind", "nxusb"}));
  const TStationRun strict = line.Run({"write", image, "--serial", "9411", "--require-history"});
  EXPECT_EQ(strict.ExitStatus, 5) << strict.Err.toStdString();
  EXPECT_TRUE(strict.Err.contains(QStringLiteral("127.0.0.1"))) << strict.Err.toStdString();
  EXPECT_EQ(line.Bus.deviceInfo("9411")["last-finish"], "") << "no device is touched";
  EXPECT_FALSE(strict.Err.contains(QStringLiteral("Records wait"))) << strict.Err.toStdString();

  // The server there: the strict run goes ahead.
  TStation& good = AddStation(QStringLiteral("line-2"));
  const QString goodImage = good.WriteImage("NXSV-10.80", 2, 0x64);
  ASSERT_TRUE(good.PlugBootloader("9412", {"--kind", "ftdi"}));
  const TStationRun run = good.Run({"write", goodImage, "--serial", "9412", "--require-history"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
}

}  // namespace
