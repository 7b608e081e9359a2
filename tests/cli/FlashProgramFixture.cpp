#include "FlashProgramFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include "firmware/FirmwareImageBuilder.h"

namespace {

constexpr int GenerousMs = 120000;

QString BuildDir() {
  return QString::fromStdString(nxfw::testkit::SimBus::buildDir());
}

}  // namespace

void TFlashProgramTest::SetUp() {
  ASSERT_TRUE(Folder.isValid());
  ASSERT_TRUE(QDir(Folder.path()).mkpath(QStringLiteral("runtime")));
  QFile::setPermissions(Folder.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(Bus.start()) << Bus.serverLog();
}

void TFlashProgramTest::TearDown() {
  for (const auto& process : Processes) {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(GenerousMs);
    }
  }
  Processes.clear();
  Bus.stop();
}

QProcessEnvironment TFlashProgramTest::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // No display of any kind: the program needs none.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("HOME"), Folder.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("NXFW_SESSION_SOCKET"), QString::fromStdString(Bus.sessionSocket()));
  env.insert(QStringLiteral("NXFW_SIMBUS"), QString::fromStdString(Bus.socketPath()));
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromStdString(Bus.libraryDir()));
  env.insert(QStringLiteral("NXFW_SYSTEM_UI_LANGUAGE"), QStringLiteral("0x0409"));
  return env;
}

QProcess* TFlashProgramTest::Start(const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(Environment());
  process->setWorkingDirectory(Folder.path());
  process->start(BuildDir() + QStringLiteral("/nxfwflash"), arguments);
  EXPECT_TRUE(process->waitForStarted(GenerousMs));
  Processes.push_back(std::move(process));
  return Processes.back().get();
}

TFlashRun TFlashProgramTest::Finish(QProcess* process) {
  EXPECT_TRUE(process->waitForFinished(GenerousMs)) << "still running";
  TFlashRun run;
  run.ExitStatus = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  run.Out = QString::fromUtf8(process->readAllStandardOutput());
  run.Err = QString::fromUtf8(process->readAllStandardError());
  return run;
}

TFlashRun TFlashProgramTest::Run(const QStringList& arguments) {
  return Finish(Start(arguments));
}

QProcess* TFlashProgramTest::StartWindow() {
  const QString folder = Folder.filePath(QStringLiteral("window"));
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

std::vector<QJsonObject> TFlashProgramTest::JsonLines(const QString& out) {
  std::vector<QJsonObject> lines;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_TRUE(document.isObject()) << "not a JSON object: " << line.toStdString();
    EXPECT_TRUE(document.object().contains(QStringLiteral("type"))) << line.toStdString();
    lines.push_back(document.object());
  }
  return lines;
}

std::vector<QJsonObject> TFlashProgramTest::OfType(const std::vector<QJsonObject>& lines,
                                                   const char* type) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& line : lines) {
    if (line.value(QStringLiteral("type")).toString() == QLatin1String(type)) {
      found.push_back(line);
    }
  }
  return found;
}

QJsonObject TFlashProgramTest::ResultOf(const std::vector<QJsonObject>& lines,
                                        const QString& serial) {
  for (const QJsonObject& result : OfType(lines, "result")) {
    if (result.value(QStringLiteral("serial")).toString() == serial) {
      return result;
    }
  }
  return {};
}

QString TFlashProgramTest::WriteImage(const char* version, int sectors, std::uint8_t seed) {
  ImageBody.resize(static_cast<std::size_t>(sectors) * 4096);
  for (std::size_t i = 0; i < ImageBody.size(); ++i) {
    ImageBody[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 509);
  }
  const std::vector<std::uint8_t> image =
      BuildFirmwareImage(version, "01.02.2023 10:11:12", ImageBody);
  const QString path = Folder.filePath(QStringLiteral("fw.eraw"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  return path;
}

bool TFlashProgramTest::HoldsImage(const std::string& serial, std::uint32_t firstStart) {
  const auto flash = Bus.dumpFlash(serial);
  if (!flash || flash->size() < firstStart + ImageBody.size()) {
    return false;
  }
  return std::equal(ImageBody.begin(), ImageBody.end(), flash->begin() + firstStart);
}

bool TFlashProgramTest::PlugBootloader(const std::string& serial, const char* kind,
                                       std::vector<std::string> more) {
  std::vector<std::string> options{"--serial", serial, "--kind", kind, "--mode", "bootloader"};
  options.insert(options.end(), more.begin(), more.end());
  return Bus.plug(options);
}

bool TFlashProgramTest::WaitForOutput(QProcess* process, const QString& text, QString& seen) {
  QElapsedTimer timer;
  timer.start();
  while (!seen.contains(text) && timer.elapsed() < GenerousMs &&
         process->state() != QProcess::NotRunning) {
    process->waitForReadyRead(100);
    seen += QString::fromUtf8(process->readAllStandardOutput());
  }
  return seen.contains(text);
}
