// The real program as separate processes: one copy per session, and a
// damaged executable that refuses to start.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "AppTestSupport.h"
#include "app/core/SelfCheck.h"

namespace {

constexpr int GenerousMs = 60000;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Runtime.isValid());
    QFile::setPermissions(Runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Built = BuildDir() + QStringLiteral("/nxfwloader");
    ASSERT_TRUE(QFileInfo(Built).isExecutable()) << Built.toStdString();
  }
  void TearDown() override {
    for (QProcess* process : Processes) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(GenerousMs);
      }
      delete process;
    }
  }

  // A copy of the program in a folder of its own, which also gets its
  // settings file.
  QString Copy(const QString& name) {
    const QString folder = Runtime.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/nxfwloader");
    EXPECT_TRUE(QFile::copy(Built, path));
    return path;
  }

  QProcess* Start(const QString& program, const QString& libraryPath = {}) {
    auto* process = new QProcess;
    Processes.push_back(process);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), Runtime.filePath(QStringLiteral("home")));
    // No driver libraries: the first copy stays in its message box, holding
    // its place as the running copy.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    if (!libraryPath.isEmpty()) {
      env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryPath);
    }
    env.remove(QStringLiteral("NXFW_SESSION_SOCKET"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    EXPECT_TRUE(process->waitForStarted(GenerousMs));
    return process;
  }

  static QString SettingsBeside(const QString& program) {
    return QFileInfo(program).dir().filePath(QStringLiteral("NXFWLoader.ini"));
  }

  // The window is up once FormShow has made the settings file.
  static bool WaitForWindow(const QString& program, QProcess* process) {
    return QTest::qWaitFor(
               [&] {
                 return QFile::exists(SettingsBeside(program)) ||
                        process->state() == QProcess::NotRunning;
               },
               GenerousMs) &&
           process->state() == QProcess::Running;
  }

  QTemporaryDir Runtime;
  QString Built;
  std::vector<QProcess*> Processes;
};

TEST_F(Program, ASecondCopyEndsSilentlyAndTheFirstGoesOn) {
  const QString first = Copy(QStringLiteral("first"));
  const QString second = Copy(QStringLiteral("second"));
  QProcess* running = Start(first);
  ASSERT_TRUE(WaitForWindow(first, running));

  QProcess* again = Start(second);
  ASSERT_TRUE(again->waitForFinished(GenerousMs));
  EXPECT_EQ(again->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_FALSE(QFile::exists(SettingsBeside(second))) << "the second copy showed its window";
  EXPECT_EQ(running->state(), QProcess::Running);

  // A copy that crashed leaves its lock behind; the next start still runs.
  running->kill();
  ASSERT_TRUE(running->waitForFinished(GenerousMs));
  QProcess* next = Start(second);
  EXPECT_TRUE(WaitForWindow(second, next));
}

TEST_F(Program, ADamagedExecutableRefusesToStart) {
  const QString damaged = Copy(QStringLiteral("damaged"));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The last byte before the seal: part of the section table, which nothing
  // reads at run time, so the copy would run as before if it were let.
  const qint64 where = file.size() - SealTrailerSize - 1;
  ASSERT_TRUE(file.seek(where));
  char byte = 0;
  ASSERT_TRUE(file.getChar(&byte));
  ASSERT_TRUE(file.seek(where));
  ASSERT_TRUE(file.putChar(static_cast<char>(byte ^ 0x01)));
  file.close();

  QProcess* process = Start(damaged);
  ASSERT_TRUE(process->waitForFinished(GenerousMs));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
  EXPECT_FALSE(QFile::exists(SettingsBeside(damaged))) << "the damaged copy showed its window";

  // The same copy undamaged starts: the refusal came from the damage.
  const QString whole = Copy(QStringLiteral("whole"));
  QProcess* good = Start(whole);
  EXPECT_TRUE(WaitForWindow(whole, good));
}

// The end of the session closes the window as a user would: the settings
// are written and the exit code is 0, with the window up or still in the
// message box of start-up.
TEST_F(Program, EndOfSessionClosesTheWindowAndKeepsTheSettings) {
  for (const QString& libraries : {BuildDir() + QStringLiteral("/sim/lib"), QString()}) {
    const QString copy =
        Copy(libraries.isEmpty() ? QStringLiteral("nodrivers") : QStringLiteral("drivers"));
    QProcess* process = Start(copy, libraries);
    ASSERT_TRUE(WaitForWindow(copy, process));
    process->terminate();
    ASSERT_TRUE(process->waitForFinished(GenerousMs));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << libraries.toStdString();
    EXPECT_EQ(process->exitCode(), 0) << libraries.toStdString();
    QFile settings(SettingsBeside(copy));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("MainForm=")) << text.toStdString();
    EXPECT_TRUE(text.contains("LastFile=")) << text.toStdString();
  }
}

}  // namespace
