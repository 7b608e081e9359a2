// SPDX-License-Identifier: Apache-2.0
// A test with a PostgreSQL server of its own, made before the test and
// removed after it; skipped, saying so, where no server can be run here.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PostgresServer.h"

class TPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString unavailable = TPostgresServer::Unavailable();
    if (!unavailable.isEmpty()) {
      GTEST_SKIP() << "SKIPPED: " << unavailable.toStdString();
    }
    Server = std::make_unique<TPostgresServer>();
    QString error;
    ASSERT_TRUE(Server->Create(error)) << error.toStdString();
  }

  void TearDown() override { Server.reset(); }

  std::unique_ptr<TPostgresServer> Server;
};
