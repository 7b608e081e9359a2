// SPDX-License-Identifier: Apache-2.0
// One station for whole-program tests: a copy of nxfwflash in a folder of
// its own (its settings file, daily logs and history file beside it), its
// own emulated bus and its own session, so that several stations run side by
// side as they would on separate computers.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/SimBus.h"

struct TStationRun {
  int ExitStatus = -1;  // -1: it did not end by itself
  QString Out;
  QString Err;
};

class TStation {
  // First: the bus is made with a path in the folder.
  QString StationName;
  QTemporaryDir Folder;

 public:
  // kernelDevices: the bus also presents FTDI devices plugged with
  // "--driver kernel" as kernel serial devices, and the programs run under
  // the preload that shows them.
  explicit TStation(QString name, bool kernelDevices = false);
  // Ends the programs still running and the bus.
  ~TStation();

  TStation(const TStation&) = delete;
  TStation& operator=(const TStation&) = delete;

  // Copies the program into the folder and starts the bus; false on failure.
  bool Start();

  const QString& Name() const { return StationName; }
  QString Path(const QString& name) const { return Folder.filePath(name); }
  QString HistoryFile() const { return Path(QStringLiteral("history.sqlite")); }
  // Today's daily log file, as text.
  QString TodaysLog() const;
  // The settings file: lines as given, ended by CRLF.
  void WriteSettings(const QStringList& lines) const;

  // Variables the program gets on top of its usual ones ("NAME=value").
  QStringList ExtraEnvironment;
  // Running as root, the program still meets files' permissions (it is
  // started without the power to override them).
  bool HonourFilePermissions = false;
  // The programs' data limit (RLIMIT_DATA) in bytes; 0: none.
  std::uint64_t DataLimitBytes = 0;

  QProcess* Launch(const QStringList& arguments);
  // Starts the window program (offscreen, a copy in a folder of its own)
  // with the station's bus and session.
  QProcess* LaunchWindow();
  TStationRun Finish(QProcess* process);
  TStationRun Run(const QStringList& arguments) { return Finish(Launch(arguments)); }
  // Waits (bounded) until the program has printed `text`; `seen` collects
  // what it printed.
  static bool WaitForOutput(QProcess* process, const QString& text, QString& seen);
  // The same within `withinMs`.
  static bool WaitForOutputWithin(QProcess* process, const QString& text, QString& seen,
                                  int withinMs);

  // An image of `sectors` 4096-byte sectors; its path in the folder.
  QString WriteImage(const char* version, int sectors, std::uint8_t seed);
  const std::vector<std::uint8_t>& Body() const { return ImageBody; }
  bool HoldsImage(const std::string& serial, std::uint32_t firstStart);
  // A device in its bootloader; `more`: further emulator plug options.
  bool PlugBootloader(const std::string& serial, std::vector<std::string> more = {});

  nxfw::testkit::SimBus Bus;

 private:
  QProcessEnvironment Environment() const;

  std::vector<std::unique_ptr<QProcess>> Processes;
  std::vector<std::uint8_t> ImageBody;
};

// Every line of `out` as a JSON object with a type; a line that is not one
// fails the test.
std::vector<QJsonObject> JsonLines(const QString& out);
// The first JSON line of `type` about `serial`, empty when none.
QJsonObject JsonLineOf(const QString& out, const char* type, const QString& serial);

// The first writable sector's address of the emulator's default processor
// (0x26013F37) and of 0x0000BC88.
inline constexpr std::uint32_t FirstStartE = 0xA000;
inline constexpr std::uint32_t FirstStartB = 0x4000;
