// SPDX-License-Identifier: Apache-2.0
// A fixture's slots through the real nxfwflash and the emulator: every
// device listed at its USB port (the FTDI library's at its location id),
// devices chosen by port so that a slot is always the same device, and the
// station's names for its ports in the lines, the JSON and the records.
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "FlashProgramFixture.h"

namespace {

class PortChoice : public TFlashProgramTest {
 protected:
  void SetUp() override {
    TFlashProgramTest::SetUp();
    for (const char* serial : {"5101", "5102", "5103"}) {
      ASSERT_TRUE(PlugBootloader(serial, "ftdi"));
    }
    for (const char* serial : {"5101", "5102", "5103"}) {
      Ports[serial] = QStringLiteral("loc:0x") +
                      QString::number(std::stoi(Bus.deviceInfo(serial)["slot"]), 16).toUpper();
    }
    Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                           QStringLiteral("[PORTS]"), Ports["5102"] + QStringLiteral("=slot 2")});
  }

  // The device rows of `list --json`, by serial.
  std::map<QString, QJsonObject> Listed() {
    const TFlashRun run = Run({"list", "--json"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    std::map<QString, QJsonObject> rows;
    for (const QJsonObject& row : OfType(JsonLines(run.Out), "device")) {
      rows[row["serial"].toString()] = row;
    }
    return rows;
  }

  std::map<std::string, QString> Ports;
};

TEST_F(PortChoice, ListShowsEachDevicesPortAndItsName) {
  const auto rows = Listed();
  ASSERT_EQ(rows.size(), 3u);
  for (const char* serial : {"5101", "5102", "5103"}) {
    EXPECT_EQ(rows.at(serial)["port"].toString(), Ports[serial]) << serial;
  }
  EXPECT_EQ(rows.at("5102")["portName"].toString(), "slot 2");
  EXPECT_EQ(rows.at("5101")["portName"].toString(), "");
  // Plain lines: the name in its own last column.
  const TFlashRun plain = Run({"list"});
  EXPECT_TRUE(plain.Out.contains(Ports["5102"] + QStringLiteral("\tslot 2\n")))
      << plain.Out.toStdString();
}

TEST_F(PortChoice, WriteChoosesDevicesByPortAndNamesThem) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x61);
  const TFlashRun run =
      Run({"write", image, "--port", Ports["5102"], "--port", "loc:0x7777", "--json"});
  EXPECT_EQ(run.ExitStatus, 1) << "the empty port failed" << run.Err.toStdString();
  const std::vector<QJsonObject> results = OfType(JsonLines(run.Out), "result");
  ASSERT_EQ(results.size(), 2u) << run.Out.toStdString();
  const QJsonObject written = ResultOf(JsonLines(run.Out), QStringLiteral("5102"));
  EXPECT_TRUE(written["ok"].toBool());
  EXPECT_EQ(written["port"].toString(), Ports["5102"]);
  EXPECT_EQ(written["portName"].toString(), "slot 2");
  EXPECT_TRUE(HoldsImage("5102", FirstStartE));
  EXPECT_FALSE(HoldsImage("5101", FirstStartE));
  EXPECT_FALSE(HoldsImage("5103", FirstStartE));
  const auto missing = std::find_if(results.begin(), results.end(), [](const QJsonObject& r) {
    return r["port"].toString() == "loc:0x7777";
  });
  ASSERT_NE(missing, results.end());
  EXPECT_EQ(missing->value("code").toInt(), 20);
  EXPECT_EQ(missing->value("serial").toString(), "");

  // Both are recorded, the missing one with the port it was looked for at,
  // and a named port with its name.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ports"));
  db.setDatabaseName(Station.HistoryFile());
  ASSERT_TRUE(db.open());
  {
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(
        QStringLiteral("SELECT port, port_name, serial_text, result_code FROM update_history "
                       "ORDER BY port")));
    std::vector<std::tuple<QString, QString, QString, int>> rows;
    while (query.next()) {
      rows.emplace_back(query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toInt());
    }
    EXPECT_EQ(rows, (std::vector<std::tuple<QString, QString, QString, int>>{
                        {Ports["5102"], QStringLiteral("slot 2"), QStringLiteral("5102"), 0},
                        {QStringLiteral("loc:0x7777"), QString(), QString(), 20}}));
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("ports"));
}

// Lines for people name the device with its port's name.
TEST_F(PortChoice, LinesNameTheSlot) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x62);
  const TFlashRun run = Run({"write", image, "--port", Ports["5102"]});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains(QStringLiteral("5102 at slot 2 (") + Ports["5102"] +
                               QStringLiteral(")  OK")))
      << run.Out.toStdString();
}

TEST_F(PortChoice, WatchWritesOnlyTheDevicesAtItsPorts) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x63);
  const TFlashRun run = Run(
      {"watch", image, "--port", Ports["5101"], "--port", Ports["5103"], "--count", "2", "--json"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const std::vector<QJsonObject> results = OfType(JsonLines(run.Out), "result");
  ASSERT_EQ(results.size(), 2u) << run.Out.toStdString();
  EXPECT_TRUE(HoldsImage("5101", FirstStartE));
  EXPECT_TRUE(HoldsImage("5103", FirstStartE));
  EXPECT_FALSE(HoldsImage("5102", FirstStartE)) << "not at a chosen port";
}

}  // namespace
