// Runs the real nxfwflash against the device emulator: each test gets its
// own emulated bus, session socket and runtime folder (so its own lock), and
// reads what the program printed.
#pragma once

#include <gtest/gtest.h>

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

struct TFlashRun {
  int ExitStatus = -1;
  QString Out;
  QString Err;
};

class TFlashProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs nxfwflash with `arguments` to its end (bounded).
  TFlashRun Run(const QStringList& arguments);
  // Starts it and returns at once; the test owns the process until TearDown.
  QProcess* Start(const QStringList& arguments);
  TFlashRun Finish(QProcess* process);
  // Starts the window program (offscreen, a copy in a folder of its own).
  QProcess* StartWindow();

  // Every line of `out` as a JSON object; a line that is not one fails the test.
  static std::vector<QJsonObject> JsonLines(const QString& out);
  static std::vector<QJsonObject> OfType(const std::vector<QJsonObject>& lines, const char* type);
  // The result object of `serial`, empty when none.
  static QJsonObject ResultOf(const std::vector<QJsonObject>& lines, const QString& serial);

  // An image of `sectors` 4096-byte sectors of data; its path.
  QString WriteImage(const char* version, int sectors, std::uint8_t seed);
  const std::vector<std::uint8_t>& Body() const { return ImageBody; }
  // True when the device's flash holds the image body from `firstStart` on.
  bool HoldsImage(const std::string& serial, std::uint32_t firstStart);

  // Bootloader devices adopted by a scan of the emulator.
  bool PlugBootloader(const std::string& serial, const char* kind,
                      std::vector<std::string> more = {});
  // Waits (bounded) until the process has printed `text` on standard output.
  static bool WaitForOutput(QProcess* process, const QString& text, QString& seen);

  QTemporaryDir Folder;
  nxfw::testkit::SimBus Bus{[this] {
    nxfw::testkit::SimBus::Options options;
    options.sessionSocket = Folder.filePath(QStringLiteral("session.sock")).toStdString();
    return options;
  }()};

 private:
  QProcessEnvironment Environment() const;

  std::vector<std::unique_ptr<QProcess>> Processes;
  std::vector<std::uint8_t> ImageBody;
};

// Layouts of the default emulated processor (0x26013F37) and of 0x0000BC88.
inline constexpr std::uint32_t FirstStartE = 0xA000;
inline constexpr std::uint32_t FirstStartB = 0x4000;
