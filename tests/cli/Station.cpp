// SPDX-License-Identifier: Apache-2.0
#include "tests/cli/Station.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include "core/LogFile.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

// Runs copies of the built programs from a temporary folder against an emulated bus. Start has to
// succeed before Launch, which executes the copy that Start made. The environment is put together
// anew for each launch, so a variable added later reaches only later programs. The station owns
// the processes it launches; the pointers it hands out hold until it is destroyed. WriteImage
// remembers the body it generated, and HoldsImage compares a device's flash with the latest one.
constexpr int GenerousMs = 120000;

QString BuildDir() {
  return QString::fromStdString(nxfw::testkit::SimBus::buildDir());
}

nxfw::testkit::SimBus::Options BusOptions(const QTemporaryDir& folder, bool kernelDevices) {
  nxfw::testkit::SimBus::Options options;
  options.kernelDevices = kernelDevices;
  options.sessionSocket = folder.filePath(QStringLiteral("session.sock")).toStdString();
  // Several buses in one test: each program is told its own.
  options.exportBusPath = false;
  return options;
}

}  // namespace

TStation::TStation(QString name, bool kernelDevices)
    : StationName(std::move(name)), Bus(BusOptions(Folder, kernelDevices)) {}

// Programs end before the bus stops, so none is left talking to a bus that is gone. Waiting after
// the kill lets each process be reaped before its QProcess is destroyed.
TStation::~TStation() {
  for (const auto& process : Processes) {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(GenerousMs);
    }
  }
  Processes.clear();
  Bus.stop();
}

bool TStation::Start() {
  if (!Folder.isValid() || !QDir(Folder.path()).mkpath(QStringLiteral("runtime"))) {
    return false;
  }
  // XDG_RUNTIME_DIR will point here, and such a folder is expected to be its owner's alone.
  QFile::setPermissions(Path(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // QFile::copy does not overwrite, so a second Start returns false without reaching the bus.
  return QFile::copy(BuildDir() + QStringLiteral("/nxfwflash"),
                     Path(QStringLiteral("nxfwflash"))) &&
         Bus.start();
}

QString TStation::TodaysLog() const {
  QFile file(Path(QStringLiteral("Logs/")) + LogFileName(QDateTime::currentDateTime()));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // The log is UTF-16, two bytes to a unit: a file of 10 bytes leaves 8 after the mark, which make
  // 4 units.
  const QByteArray bytes = file.readAll().mid(2);  // after the byte-order mark
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

void TStation::WriteSettings(const QStringList& lines) const {
  QFile file(Path(QStringLiteral("NXFWLoader.ini")));
  // A failed assertion leaves only this method; the calling test goes on unless it checks for it.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (const QString& line : lines) {
    file.write(line.toUtf8() + "\r\n");
  }
}

QProcessEnvironment TStation::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // libpq reads these two, so the host's own database password must not reach the program.
  env.remove(QStringLiteral("PGPASSWORD"));
  env.remove(QStringLiteral("PGPASSFILE"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
  env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
  env.insert(QStringLiteral("NXFW_SESSION_SOCKET"), QString::fromStdString(Bus.sessionSocket()));
  env.insert(QStringLiteral("NXFW_SIMBUS"), QString::fromStdString(Bus.socketPath()));
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromStdString(Bus.libraryDir()));
  env.insert(QStringLiteral("NXFW_SYSTEM_UI_LANGUAGE"), QStringLiteral("0x0409"));
  const auto preload = Bus.preloadEnvironment();
  for (const auto& [name, value] : preload) {
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  }
  // A sanitizer build's runtime is not the first library under the preload.
  if (!preload.empty() && env.contains(QStringLiteral("ASAN_OPTIONS"))) {
    // Appended, so the options already set stay: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + ":verify_asan_link_order=0");
  }
  // Applied last, so a test can replace any variable set above. The split is at the first equals
  // sign: "A=b=c" sets A to "b=c".
  for (const QString& variable : ExtraEnvironment) {
    const qsizetype equals = variable.indexOf(QLatin1Char('='));
    env.insert(variable.left(equals), variable.mid(equals + 1));
  }
  return env;
}

QProcess* TStation::Launch(const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(Environment());
  process->setWorkingDirectory(Folder.path());
  const bool dropPowers = HonourFilePermissions && ::geteuid() == 0;
  const std::uint64_t dataLimit = DataLimitBytes;
  // Runs in the child between fork and exec, so the test process keeps its own powers and limits.
  // Dropping a capability from the bounding set takes effect at the exec that follows, when root
  // would otherwise gain it again.
  process->setChildProcessModifier([dropPowers, dataLimit] {
    if (dropPowers) {
      // Root passes over permissions by these powers; without them a
      // read-only file is read-only for it too.
      for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        ::prctl(PR_CAPBSET_DROP, power, 0, 0, 0);
      }
    }
    if (dataLimit != 0) {
      const rlimit limit{dataLimit, dataLimit};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
  });
  process->start(Path(QStringLiteral("nxfwflash")), arguments);
  EXPECT_TRUE(process->waitForStarted(GenerousMs));
  // The vector may move its elements as it grows, but the QProcess itself stays put, so pointers
  // returned earlier remain good.
  Processes.push_back(std::move(process));
  return Processes.back().get();
}

// Only Environment is shared with Launch: the data limit, the dropped powers and the working
// directory are not applied here. The copy cannot replace an existing one, so a second call on the
// same station fails its expectation.
QProcess* TStation::LaunchWindow() {
  const QString folder = Path(QStringLiteral("window"));
  EXPECT_TRUE(QDir().mkpath(folder));
  const QString copy = folder + QStringLiteral("/nxfwloader");
  EXPECT_TRUE(QFile::copy(BuildDir() + QStringLiteral("/nxfwloader"), copy));
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process->setProcessEnvironment(env);
  process->start(copy, {});
  EXPECT_TRUE(process->waitForStarted(GenerousMs));
  Processes.push_back(std::move(process));
  return Processes.back().get();
}

// Out holds only what has not been read yet: output already collected by WaitForOutput is in its
// `seen`, not here. A crash or a kill gives -1.
TStationRun TStation::Finish(QProcess* process) {
  EXPECT_TRUE(process->waitForFinished(GenerousMs))
      << StationName.toStdString() << ": still running";
  TStationRun run;
  run.ExitStatus = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  run.Out = QString::fromUtf8(process->readAllStandardOutput());
  run.Err = QString::fromUtf8(process->readAllStandardError());
  return run;
}

bool TStation::WaitForOutput(QProcess* process, const QString& text, QString& seen) {
  return WaitForOutputWithin(process, text, seen, GenerousMs);
}

bool TStation::WaitForOutputWithin(QProcess* process, const QString& text, QString& seen,
                                   int withinMs) {
  QElapsedTimer timer;
  timer.start();
  // Text already in `seen` from an earlier call ends the wait at once. A program that exits ends
  // it too, long before the time is up.
  while (!seen.contains(text) && timer.elapsed() < withinMs &&
         process->state() != QProcess::NotRunning) {
    process->waitForReadyRead(20);
    seen += QString::fromUtf8(process->readAllStandardOutput());
  }
  // Picks up what a program printed just before it ended.
  seen += QString::fromUtf8(process->readAllStandardOutput());
  return seen.contains(text);
}

QString TStation::WriteImage(const char* version, int sectors, std::uint8_t seed) {
  ImageBody.resize(static_cast<std::size_t>(sectors) * 4096);
  for (std::size_t i = 0; i < ImageBody.size(); ++i) {
    // The i / 503 term keeps sectors from being alike, since i * 11 alone repeats every 256 bytes.
    // With seed 0x61 the first sector starts with 0x61 and the second, at i = 4096, with 0x69
    // (4096 / 503 = 8), so a sector written to the wrong place shows.
    ImageBody[i] = static_cast<std::uint8_t>(seed + i * 11 + i / 503);
  }
  const std::vector<std::uint8_t> image =
      BuildFirmwareImage(version, "01.02.2023 10:11:12", ImageBody);
  const QString path = Path(QStringLiteral("fw.eraw"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  return path;
}

bool TStation::HoldsImage(const std::string& serial, std::uint32_t firstStart) {
  const auto flash = Bus.dumpFlash(serial);
  // Two sectors at 0xA000 need a flash of at least 0xC000 bytes. Call WriteImage first: an empty
  // body matches any flash that is long enough.
  if (!flash || flash->size() < firstStart + ImageBody.size()) {
    return false;
  }
  return std::equal(ImageBody.begin(), ImageBody.end(), flash->begin() + firstStart);
}

bool TStation::PlugBootloader(const std::string& serial, std::vector<std::string> more) {
  std::vector<std::string> options{"--serial", serial, "--mode", "bootloader"};
  options.insert(options.end(), more.begin(), more.end());
  return Bus.plug(options);
}

std::vector<QJsonObject> JsonLines(const QString& out) {
  std::vector<QJsonObject> lines;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    EXPECT_TRUE(document.isObject()) << "not a JSON object: " << line.toStdString();
    EXPECT_TRUE(document.object().contains(QStringLiteral("type"))) << line.toStdString();
    // A bad line is still added, as an empty object, so the count stays that of the non-empty
    // lines.
    lines.push_back(document.object());
  }
  return lines;
}

// All lines are parsed before the search, so a malformed one fails the test even when it comes
// after the match.
QJsonObject JsonLineOf(const QString& out, const char* type, const QString& serial) {
  for (const QJsonObject& line : JsonLines(out)) {
    if (line.value(QStringLiteral("type")).toString() == QLatin1String(type) &&
        line.value(QStringLiteral("serial")).toString() == serial) {
      return line;
    }
  }
  return {};
}
