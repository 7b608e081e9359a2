// SPDX-License-Identifier: Apache-2.0
// Stations sharing one PostgreSQL server that the test starts itself:
// skipped, and saying so, where no server can be run here.
#pragma once

#include <memory>
#include <vector>

#include "PostgresTest.h"
#include "tests/cli/Station.h"

class TServerStationsTest : public TPostgresTest {
 protected:
  void TearDown() override {
    Stations.clear();
    TPostgresTest::TearDown();
  }

  // A station whose settings name the server (or `server`, when given) and
  // add `settings`; its password comes from a password file.
  TStation& AddStation(const QString& name, const QString& server = {},
                       const QStringList& settings = {}) {
    Stations.push_back(std::make_unique<TStation>(name));
    TStation& station = *Stations.back();
    EXPECT_TRUE(station.Start()) << station.Bus.serverLog();
    station.WriteSettings(QStringList{QStringLiteral("[COMMON]"),
                                      QStringLiteral("Language=english"),
                                      QStringLiteral("[HISTORY]"),
                                      QStringLiteral("Database=") +
                                          (server.isNull() ? Server->ConnectionText() : server),
                                      QStringLiteral("Station=") + name} +
                          settings);
    station.ExtraEnvironment = {QStringLiteral("PGPASSFILE=") + Server->PasswordFile()};
    return station;
  }

  std::vector<std::unique_ptr<TStation>> Stations;
};
