// SPDX-License-Identifier: Apache-2.0
// Runs the real nxfwflash against the device emulator: each test is one
// station (its own copy of the program, emulated bus, session socket and
// runtime folder, so its own lock) and reads what the program printed.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/Station.h"

using TFlashRun = TStationRun;

class TFlashProgramTest : public ::testing::Test {
 protected:
  // kernelDevices: see TStation.
  explicit TFlashProgramTest(bool kernelDevices = false)
      : Station(QStringLiteral("bench"), kernelDevices) {}

  void SetUp() override { ASSERT_TRUE(Station.Start()) << Bus.serverLog(); }

  // Runs nxfwflash with `arguments` to its end (bounded).
  TFlashRun Run(const QStringList& arguments) { return Station.Run(arguments); }
  // Starts it and returns at once; the station owns the process.
  QProcess* Start(const QStringList& arguments) { return Station.Launch(arguments); }
  TFlashRun Finish(QProcess* process) { return Station.Finish(process); }
  QProcess* StartWindow() { return Station.LaunchWindow(); }

  static std::vector<QJsonObject> OfType(const std::vector<QJsonObject>& lines, const char* type);
  // The result object of `serial`, empty when none.
  static QJsonObject ResultOf(const std::vector<QJsonObject>& lines, const QString& serial);

  // An image of `sectors` 4096-byte sectors of data; its path.
  QString WriteImage(const char* version, int sectors, std::uint8_t seed) {
    return Station.WriteImage(version, sectors, seed);
  }
  const std::vector<std::uint8_t>& Body() const { return Station.Body(); }
  // True when the device's flash holds the image body from `firstStart` on.
  bool HoldsImage(const std::string& serial, std::uint32_t firstStart) {
    return Station.HoldsImage(serial, firstStart);
  }
  // A bootloader device of the `kind` library on the emulated bus.
  bool PlugBootloader(const std::string& serial, const char* kind,
                      std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--kind", kind});
    return Station.PlugBootloader(serial, std::move(more));
  }
  // Waits (bounded) until the process has printed `text` on standard output.
  static bool WaitForOutput(QProcess* process, const QString& text, QString& seen) {
    return TStation::WaitForOutput(process, text, seen);
  }

  TStation Station;
  nxfw::testkit::SimBus& Bus = Station.Bus;
};
