// SPDX-License-Identifier: Apache-2.0
// The real program as separate processes: one copy per session, a damaged
// executable that refuses to start, the end of the session, and files that
// are not plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "AppTestSupport.h"
#include "core/SelfCheck.h"
#include "core/SessionServer.h"
#include "core/SingleInstance.h"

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

  // The window is up and the program serves its event loop once its session
  // socket drops a client that sends an over-long line. Nothing but the
  // running loop does that, so this also holds when the settings file cannot
  // tell (it existed before, or it is no file at all).
  bool WaitForEventLoop(QProcess* process) {
    const QString socketPath = Runtime.filePath(QStringLiteral("nxfwloader.session"));
    QDeadlineTimer deadline(GenerousMs);
    while (!deadline.hasExpired() && process->state() == QProcess::Running) {
      QLocalSocket probe;
      probe.connectToServer(socketPath);
      if (!probe.waitForConnected(1000)) {
        QTest::qWait(20);
        continue;
      }
      probe.write(QByteArray(TSessionServer::MaxLineLength + 1, 'x'));
      probe.waitForBytesWritten(1000);
      return probe.state() == QLocalSocket::UnconnectedState ||
             probe.waitForDisconnected(static_cast<int>(deadline.remainingTime()));
    }
    return false;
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

TEST_F(Program, ASecondCopyAsksTheRunningOneToComeToTheFront) {
  // This process stands for the running copy: it holds the lock and the
  // session socket where the program looks for them.
  qputenv("NXFW_SESSION_SOCKET", Runtime.filePath(QStringLiteral("nxfwloader.session")).toUtf8());
  TSessionServer session;
  ASSERT_TRUE(session.Listen()) << session.ErrorString().toStdString();
  qunsetenv("NXFW_SESSION_SOCKET");
  TSingleInstance running(Runtime.filePath(QStringLiteral("nxfwloader.lock")));
  ASSERT_TRUE(running.Acquire(0));
  QSignalSpy restores(&session, &TSessionServer::restoreRequested);
  QSignalSpy devNodes(&session, &TSessionServer::devNodesChanged);

  const QString second = Copy(QStringLiteral("second"));
  QProcess* again = Start(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return again->state() == QProcess::NotRunning; }, GenerousMs));
  EXPECT_EQ(again->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return restores.count() > 0; }, 5000));
  EXPECT_EQ(restores.count(), 1);
  EXPECT_EQ(devNodes.count(), 0);
  EXPECT_FALSE(QFile::exists(SettingsBeside(second))) << "the second copy showed its window";
}

TEST_F(Program, ASecondCopyEndsAtOnceWhenTheRunningOneDoesNotListen) {
  // A running copy stuck before its socket listens: the second start does not
  // wait on it for long, and still ends silently.
  TSingleInstance running(Runtime.filePath(QStringLiteral("nxfwloader.lock")));
  ASSERT_TRUE(running.Acquire(0));
  const QString second = Copy(QStringLiteral("second"));
  QProcess* again = Start(second);
  ASSERT_TRUE(again->waitForFinished(GenerousMs));
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_FALSE(QFile::exists(SettingsBeside(second)));
}

TEST_F(Program, ADamagedExecutableRefusesToStartAndSaysSo) {
  const QString damaged = Copy(QStringLiteral("damaged"));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // One letter of the help text: read-only data that start-up never reads,
  // so the copy would run as before if it were let.
  const qint64 where = file.readAll().indexOf("Writes firmware into USB vehicle trackers");
  ASSERT_GT(where, 0);
  ASSERT_TRUE(file.seek(where));
  ASSERT_TRUE(file.putChar('w'));
  file.close();

  // Printing the version is refused too, and the refusal is told.
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")},
        QStringList{QStringLiteral("--version")}}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(damaged, arguments);
    ASSERT_TRUE(process.waitForFinished(GenerousMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(damaged + QStringLiteral(" is damaged or altered")))
        << error.toStdString();
  }
  EXPECT_FALSE(QFile::exists(SettingsBeside(damaged))) << "the damaged copy showed its window";

  // The same copy undamaged starts: the refusal came from the damage.
  const QString whole = Copy(QStringLiteral("whole"));
  QProcess* good = Start(whole);
  EXPECT_TRUE(WaitForWindow(whole, good));
}

// Stripping, as a package build or a user does, keeps what the seal covers.
TEST_F(Program, AStrippedCopyStillStarts) {
  const QString stripped = Copy(QStringLiteral("stripped"));
  QProcess strip;
  strip.start(QStringLiteral("strip"), {stripped});
  ASSERT_TRUE(strip.waitForFinished(GenerousMs));
  ASSERT_EQ(strip.exitCode(), 0);
  ASSERT_LT(QFileInfo(stripped).size(), QFileInfo(Built).size());

  QProcess version;
  version.start(stripped, {QStringLiteral("--version")});
  ASSERT_TRUE(version.waitForFinished(GenerousMs));
  EXPECT_EQ(version.exitCode(), 0) << version.readAllStandardError().toStdString();
  EXPECT_TRUE(version.readAllStandardOutput().startsWith("nxfwloader "));
  QProcess* window = Start(stripped);
  EXPECT_TRUE(WaitForWindow(stripped, window));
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

// A desktop logout sends SIGTERM and at once another SIGTERM or a SIGHUP,
// or keeps repeating itself. Only the first signal closes; the others are
// absorbed while the window writes the settings and until the process ends.
TEST_F(Program, SignalsAfterTheFirstAreAbsorbedWhileClosing) {
  const QByteArray before = "[COMMON]\r\nLanguage=english\r\nMainForm=1,2,3,4,0,100,0,0\r\n";
  const struct {
    const char* Name;
    int Second;
    bool Repeated;  // sent again and again until the program has ended
  } cases[] = {
      {"SIGTERM twice", SIGTERM, false},
      {"SIGTERM then SIGHUP", SIGHUP, false},
      {"SIGTERM then SIGTERM repeated", SIGTERM, true},
      {"SIGTERM then SIGHUP repeated", SIGHUP, true},
      {"SIGTERM then SIGINT repeated", SIGINT, true},
  };
  // The fault was a race: each case runs a few times.
  constexpr int Rounds = 4;
  int run = 0;
  for (const auto& c : cases) {
    for (int round = 0; round < Rounds; ++round, ++run) {
      SCOPED_TRACE(std::string(c.Name) + ", round " + std::to_string(round));
      const QString copy = Copy(QStringLiteral("logout%1").arg(run));
      {
        QFile settings(SettingsBeside(copy));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(before);
      }
      QProcess* process = Start(copy, BuildDir() + QStringLiteral("/sim/lib"));
      ASSERT_TRUE(WaitForEventLoop(process));
      const pid_t pid = static_cast<pid_t>(process->processId());
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      ::kill(pid, c.Second);
      QDeadlineTimer deadline(GenerousMs);
      // Until it is reaped (only here) the number stays this process's.
      while (c.Repeated && process->state() == QProcess::Running && !deadline.hasExpired()) {
        ::kill(pid, c.Second);
        process->waitForFinished(1);
      }
      ASSERT_TRUE(process->state() == QProcess::NotRunning ||
                  process->waitForFinished(static_cast<int>(deadline.remainingTime())));
      EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process->exitCode(), 0);
      QFile settings(SettingsBeside(copy));
      ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
      const QByteArray text = settings.readAll();
      EXPECT_TRUE(text.contains("\r\nLastFile=")) << text.toStdString();
      EXPECT_TRUE(text.contains("\r\nMainForm=")) << text.toStdString();
      EXPECT_FALSE(text.contains("MainForm=1,2,3,4,0,100,0,0")) << text.toStdString();
    }
  }
}

// A FIFO where the settings file or today's log file belongs neither stops
// start-up nor the end of the session; it stays a FIFO.
TEST_F(Program, AFifoInPlaceOfAFileNeverBlocks) {
  const QString today =
      QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
  const struct {
    const char* Name;
    const char* Fifo;      // beside the program
    const char* Settings;  // written beside the program first, or null
  } cases[] = {
      {"settings", "NXFWLoader.ini", nullptr},
      // A FIFO settings file means defaults (no log file): the log case
      // needs real settings with "write log file" on.
      {"log", "Logs/<today>",
       "[COMMON]\r\nLanguage=english\r\nMainForm=10,10,700,500,0,165,1,0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString copy = Copy(QStringLiteral("fifo-") + QLatin1String(c.Name));
    const QDir folder = QFileInfo(copy).dir();
    if (c.Settings != nullptr) {
      QFile settings(SettingsBeside(copy));
      ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
      settings.write(c.Settings);
    }
    const QString fifo =
        folder.filePath(QString::fromLatin1(c.Fifo).replace(QStringLiteral("<today>"), today));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fifo).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess* process = Start(copy, BuildDir() + QStringLiteral("/sim/lib"));
    const bool up = WaitForEventLoop(process);
    EXPECT_TRUE(up) << "start-up is stuck";
    if (up) {
      process->terminate();
      EXPECT_TRUE(process->waitForFinished(GenerousMs)) << "the end of the session is stuck";
    }
    if (process->state() != QProcess::NotRunning) {
      // Stuck: the next case needs the instance lock this copy holds.
      process->kill();
      process->waitForFinished(GenerousMs);
      continue;
    }
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (c.Settings != nullptr) {
      QFile settings(SettingsBeside(copy));
      ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
      const QByteArray text = settings.readAll();
      EXPECT_TRUE(text.contains("\r\nLastFile=")) << text.toStdString();
      EXPECT_TRUE(text.contains(",1,0\r\n")) << "write log file stays on: " << text.toStdString();
    }
  }
}

}  // namespace
