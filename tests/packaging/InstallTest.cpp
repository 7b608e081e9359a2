// SPDX-License-Identifier: Apache-2.0
// The installed program, for real: `cmake --install` of the build into a
// temporary prefix, the installed programs run from there, and the desktop
// files checked with the desktop's own validators.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>

#include "BuildVersion.h"
#include "ToolRun.h"
#include "UdevRulesCheck.h"
#include "core/SelfCheck.h"

namespace {

constexpr int GenerousMs = 120000;
constexpr char AppId[] = "org.navrix.nxfwloader";

class Installed : public ::testing::Test {
 protected:
  // One installation for the whole suite: the tests only read it, or put
  // back what they change.
  static void SetUpTestSuite() {
    Prefix = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(Prefix->isValid());
    Install = RunTool(
        QStringLiteral(NXFW_CMAKE_COMMAND),
        {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), PrefixPath()});
  }
  static void TearDownTestSuite() { Prefix.reset(); }

  void SetUp() override {
    ASSERT_EQ(Install.ExitCode, 0) << Install.Out.toStdString() << Install.Err.toStdString();
    ASSERT_TRUE(Runtime.isValid());
    QFile::setPermissions(Runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  static QString PrefixPath() { return QFileInfo(Prefix->path()).canonicalFilePath(); }
  static QString At(const QString& relative) { return PrefixPath() + '/' + relative; }

  // As on a desktop without the build's surroundings: no display, a home
  // and a runtime folder of the test's own, no emulator to reach.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH",
                             "NXFW_SESSION_SOCKET"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("HOME"), Runtime.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
    env.insert(QStringLiteral("NXFW_SIMBUS"), Runtime.filePath(QStringLiteral("no-emulator")));
    return env;
  }

  static inline std::unique_ptr<QTemporaryDir> Prefix;
  static inline TToolRun Install;
  QTemporaryDir Runtime;
};

TEST_F(Installed, EveryFileInItsPlace) {
  const QString id = QLatin1String(AppId);
  const QStringList files = {
      "bin/nxfwloader",
      "bin/nxfwflash",
      "bin/fwpack",
      "share/applications/" + id + ".desktop",
      "share/icons/hicolor/scalable/apps/" + id + ".svg",
      "share/icons/hicolor/16x16/apps/" + id + ".png",
      "share/icons/hicolor/48x48/apps/" + id + ".png",
      "share/icons/hicolor/256x256/apps/" + id + ".png",
      "share/metainfo/" + id + ".metainfo.xml",
      "lib/udev/rules.d/60-nxfwloader.rules",
      "share/man/man1/nxfwloader.1.gz",
      "share/man/man1/nxfwflash.1.gz",
      "share/man/man1/fwpack.1.gz",
      "share/licenses/nxfwloader/LICENSE",
      "share/licenses/nxfwflash/LICENSE",
      "share/doc/nxfwflash/examples/watch-example.env",
      "share/doc/nxfwflash/examples/61-nxfwloader-local.rules",
      "lib/systemd/system/nxfwflash-watch@.service",
      "share/bash-completion/completions/nxfwflash",
      "share/bash-completion/completions/fwpack",
  };
  for (const QString& file : files) {
    EXPECT_TRUE(QFileInfo(At(file)).isFile()) << file.toStdString();
  }
  for (const char* program : {"bin/nxfwloader", "bin/nxfwflash", "bin/fwpack"}) {
    EXPECT_TRUE(QFileInfo(At(QLatin1String(program))).isExecutable()) << program;
  }
  // The vendors' driver libraries are not ours to ship: no empty folder for
  // them either.
  EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("lib/nxfwloader"))));
  // The emulator is for developers: its own component, not installed here.
  EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("bin/nxdevsim"))));
  EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("lib/nxfwloader/emulator"))));
}

TEST_F(Installed, LoaderIsTheSealedBuildByteForByte) {
  QFile built(BuildDir() + QStringLiteral("/nxfwloader"));
  QFile installed(At(QStringLiteral("bin/nxfwloader")));
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(built.readAll() == installed.readAll()) << "installing changed the loader's bytes";
  EXPECT_TRUE(VerifyExecutableIntegrity(installed.fileName()));
}

// `cmake --install --strip` rewrites the programs after copying them; the
// seal covers only what stripping keeps, so a stripped copy still starts.
TEST(StrippedInstall, LoaderStillPassesItsSelfCheck) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  const TToolRun install =
      RunTool(QStringLiteral(NXFW_CMAKE_COMMAND),
              {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), prefix.path(),
               QStringLiteral("--strip")});
  ASSERT_EQ(install.ExitCode, 0) << install.Out.toStdString() << install.Err.toStdString();
  const QString loader = prefix.filePath(QStringLiteral("bin/nxfwloader"));
  EXPECT_LT(QFileInfo(loader).size(), QFileInfo(BuildDir() + QStringLiteral("/nxfwloader")).size())
      << "not stripped";
  EXPECT_TRUE(VerifyExecutableIntegrity(loader));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const TToolRun version = RunTool(loader, {QStringLiteral("--version")}, env);
  EXPECT_EQ(version.ExitCode, 0) << version.Err.toStdString();
  EXPECT_EQ(version.Out, QStringLiteral("nxfwloader " NXFW_VERSION_LINE "\n"));
}

struct TPrintCase {
  const char* Program;
  const char* Argument;
  std::string Expected;  // the start of standard output
};

void PrintTo(const TPrintCase& c, std::ostream* out) {
  *out << c.Program << ' ' << c.Argument;
}

class InstalledPrints : public Installed, public ::testing::WithParamInterface<TPrintCase> {};

// Without a display: printing must not need a window.
TEST_P(InstalledPrints, PrintsAndEndsWithoutAWindow) {
  const TPrintCase& c = GetParam();
  const TToolRun run =
      RunTool(At(QLatin1String(c.Program)), {QLatin1String(c.Argument)}, Environment());
  ASSERT_TRUE(run.Started) << run.Err.toStdString();
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.startsWith(QString::fromStdString(c.Expected))) << run.Out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InstalledPrints,
    ::testing::Values(TPrintCase{"bin/nxfwloader", "--version",
                                 "nxfwloader " NXFW_VERSION_LINE "\n"},
                      TPrintCase{"bin/nxfwflash", "--version", "nxfwflash " NXFW_VERSION_LINE "\n"},
                      TPrintCase{"bin/fwpack", "--version", "fwpack " NXFW_VERSION_LINE "\n"},
                      TPrintCase{"bin/nxfwloader", "--help", "Usage: nxfwloader"},
                      TPrintCase{"bin/fwpack", "--help", "Usage: fwpack"}),
    [](const auto& info) {
      std::string name = std::string(info.param.Program).substr(4) + info.param.Argument;
      std::erase(name, '-');
      return name;
    });

// The three programs name the same build: the project's version, for a
// build between releases with the commit's time and its first digits, and
// the whole commit the sources are from.
TEST_F(Installed, ProgramsNameTheVersionAndCommitTheyAreBuiltFrom) {
  const QString git = FindTool(QStringLiteral("git"));
  QString head;
  if (!git.isEmpty()) {
    head = RunTool(git, {QStringLiteral("-C"), QStringLiteral(NXFW_SOURCE_DIR),
                         QStringLiteral("rev-parse"), QStringLiteral("HEAD")})
               .Out.trimmed();
  }
  const QRegularExpression line(
      QStringLiteral("^(\\S+) (" NXFW_PROJECT_VERSION
                     "(?:\\+git[0-9]{14}\\.([0-9a-f]{7}))?) \\(commit ([0-9a-f]{40})\\)\n$"));
  for (const char* program : {"nxfwloader", "nxfwflash", "fwpack"}) {
    const TToolRun run = RunTool(At(QStringLiteral("bin/") + QLatin1String(program)),
                                 {QStringLiteral("--version")}, Environment());
    const QRegularExpressionMatch match = line.match(run.Out);
    ASSERT_TRUE(match.hasMatch()) << program << ": " << run.Out.toStdString();
    EXPECT_EQ(match.captured(1), QLatin1String(program));
    EXPECT_EQ(match.captured(2), QLatin1String(NXFW_VERSION));
    if (!match.captured(3).isEmpty()) {
      EXPECT_TRUE(match.captured(4).startsWith(match.captured(3))) << run.Out.toStdString();
    }
    if (head.size() == 40) {
      EXPECT_EQ(match.captured(4), head) << program;
    }
  }
}

// The installed loader with the emulator's driver libraries: it passes its
// self-check, shows its window (offscreen), finds both libraries, logs and
// ends as the end of the session asks.
TEST_F(Installed, LoaderStartsOffscreenWithTheEmulatorsLibraries) {
  const QString bin = At(QStringLiteral("bin"));
  const QString settings = bin + QStringLiteral("/NXFWLoader.ini");
  const QString logs = bin + QStringLiteral("/Logs");
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[COMMON]\r\nLanguage=english\r\nMainForm=10,10,700,500,0,150,1,0\r\n");
  }
  struct TCleanUp {
    QString Settings, Logs;
    ~TCleanUp() {
      QFile::remove(Settings);
      QDir(Logs).removeRecursively();
    }
  } cleanUp{settings, logs};

  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), BuildDir() + QStringLiteral("/sim/lib"));
  QProcess loader;
  loader.setProcessEnvironment(env);
  loader.start(At(QStringLiteral("bin/nxfwloader")), {});
  ASSERT_TRUE(loader.waitForStarted(GenerousMs));
  // The log file appears once the window has loaded its image at start.
  const auto logText = [&] {
    const QStringList files = QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (files.isEmpty()) {
      return QString();
    }
    QFile file(QDir(logs).filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly)) {
      return QString();
    }
    const QByteArray bytes = file.readAll().mid(2);  // after the byte-order mark
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return logText().contains(QLatin1String("Firmware is loaded from resources")) ||
               loader.state() == QProcess::NotRunning;
      },
      GenerousMs));
  ASSERT_EQ(loader.state(), QProcess::Running) << "the installed loader ended at start";
  loader.terminate();
  ASSERT_TRUE(loader.waitForFinished(GenerousMs));
  EXPECT_EQ(loader.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(loader.exitCode(), 0);
  const QString log = logText();
  EXPECT_FALSE(log.contains(QLatin1String("driver is not installed"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QLatin1String("not found"))) << log.toStdString();
}

// The headless front end shares the loader's library search.
TEST_F(Installed, FlashFindsTheLibrariesInItsOwnLibraryFolder) {
  // The package's folder, which the administrator makes where needed.
  const QString own = At(QStringLiteral("lib/nxfwloader"));
  ASSERT_TRUE(QDir().mkpath(own));
  const QStringList libraries = {QStringLiteral("libftd2xx.so"), QStringLiteral("libNXUSB.so")};
  for (const QString& library : libraries) {
    ASSERT_TRUE(
        QFile::copy(BuildDir() + QStringLiteral("/sim/lib/") + library, own + '/' + library));
  }
  const TToolRun run =
      RunTool(At(QStringLiteral("bin/nxfwflash")),
              {QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")},
              Environment());
  QDir(own).removeRecursively();
  ASSERT_TRUE(run.Started);
  EXPECT_FALSE(run.Err.contains(QLatin1String("not found"))) << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("driver is not installed"))) << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("install the driver"))) << run.Err.toStdString();
}

// The administrator's libraries (<prefix>/local/lib/nxfwloader, which no
// package owns) come before the package's folder: the emulator's NXUSB
// library there is used, though the package's folder holds a library of
// that name without its entry points (the first found would be used).
TEST_F(Installed, FlashTakesTheAdministratorsLibrariesFirst) {
  const QString own = At(QStringLiteral("lib/nxfwloader/libNXUSB.so"));
  const QString localFolder = At(QStringLiteral("local/lib/nxfwloader"));
  const QString local = localFolder + QStringLiteral("/libNXUSB.so");
  const QString standIns = BuildDir() + QStringLiteral("/sim/lib/");
  ASSERT_TRUE(QDir().mkpath(localFolder));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
  ASSERT_TRUE(QFile::copy(standIns + QStringLiteral("libftd2xx.so"), own));
  ASSERT_TRUE(QFile::copy(standIns + QStringLiteral("libNXUSB.so"), local));
  const auto listWithout = [&] {
    return RunTool(
        At(QStringLiteral("bin/nxfwflash")),
        {QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")},
        Environment());
  };
  const TToolRun run = listWithout();
  QFile::remove(local);
  // The package's folder alone: its incomplete library is the one found.
  const TToolRun packageOnly = listWithout();
  QDir(QFileInfo(own).path()).removeRecursively();
  QDir(At(QStringLiteral("local"))).removeRecursively();
  ASSERT_TRUE(run.Started);
  EXPECT_FALSE(run.Err.contains(QLatin1String("Selvan device driver is not installed")))
      << run.Err.toStdString();
  EXPECT_TRUE(packageOnly.Err.contains(QLatin1String("Selvan device driver is not installed")))
      << packageOnly.Err.toStdString();
}

TEST_F(Installed, FlashNeedsNoLibraryForFtdiDevices) {
  const TToolRun run =
      RunTool(At(QStringLiteral("bin/nxfwflash")),
              {QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")},
              Environment());
  ASSERT_TRUE(run.Started);
  // The kernel's serial driver serves FTDI devices: nothing stops the run,
  // and only the maker's library is missed.
  EXPECT_EQ(run.ExitCode, 3) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("Selvan device driver is not installed")))
      << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("FTDI device driver is not installed")))
      << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("install the driver"))) << run.Err.toStdString();
}

TEST_F(Installed, FlashNamesWhereTheLibrariesGoWhenNoneIsFound) {
  // The serial link turned off: the libraries alone could reach devices.
  // (The prefix is writable here, so the settings are beside the program.)
  QFile ini(At(QStringLiteral("bin/NXFWLoader.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[LINK]\r\nKernelSerial=0\r\n");
  ini.close();
  const TToolRun run =
      RunTool(At(QStringLiteral("bin/nxfwflash")),
              {QStringLiteral("list"), QStringLiteral("--language"), QStringLiteral("english")},
              Environment());
  ini.remove();
  ASSERT_TRUE(run.Started);
  EXPECT_EQ(run.ExitCode, 3) << run.Err.toStdString();
  // The folder for the administrator's additions, which no package owns:
  // never the folder of the programs, nor the package's own.
  const QString searched =
      QStringLiteral(
          "nxfwflash: Driver libraries not found: libftd2xx.so, libNXUSB.so. Put them into %1, "
          "or install them into the system's library folders.\n")
          .arg(At(QStringLiteral("local/lib/nxfwloader")));
  EXPECT_EQ(run.Err.count(searched), 1) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("install the driver"))) << run.Err.toStdString();
}

TEST_F(Installed, DesktopEntryIsValidAndNamesInstalledFiles) {
  const QString entry = At(QStringLiteral("share/applications/") + AppId + ".desktop");
  const QString validator = FindTool(QStringLiteral("desktop-file-validate"));
  ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/setup-deps)";
  const TToolRun run = RunTool(validator, {entry});
  EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
  EXPECT_TRUE(run.Out.trimmed().isEmpty()) << run.Out.toStdString();

  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + AppId + '\n'));
  EXPECT_TRUE(text.contains(QLatin1String("\nExec=nxfwloader")));
}

TEST_F(Installed, MetadataIsValid) {
  const QString validator = FindTool(QStringLiteral("appstreamcli"));
  if (validator.isEmpty()) {
    GTEST_SKIP() << "appstreamcli is not installed";
  }
  const TToolRun run =
      RunTool(validator,
              {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
               At(QStringLiteral("share/metainfo/") + AppId + ".metainfo.xml")});
  EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
}

// The packaged rules, and the example of a local rules file for
// /etc/udev/rules.d.
class InstalledRules : public Installed, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstalledRules, AreWellFormed) {
  const QString rules = At(QLatin1String(GetParam()));
  QFile file(rules);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  for (const std::string& problem : CheckUdevRules(QString::fromUtf8(file.readAll()))) {
    ADD_FAILURE() << problem;
  }
  // udevadm verify (systemd 254 on) where there is one.
  const QString udevadm = FindTool(QStringLiteral("udevadm"));
  if (!udevadm.isEmpty() &&
      RunTool(udevadm, {QStringLiteral("verify"), QStringLiteral("--help")}).ExitCode == 0) {
    const TToolRun run = RunTool(
        udevadm, {QStringLiteral("verify"), QStringLiteral("--resolve-names=never"), rules});
    EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    PackagedAndLocal, InstalledRules,
    ::testing::Values("lib/udev/rules.d/60-nxfwloader.rules",
                      "share/doc/nxfwflash/examples/61-nxfwloader-local.rules"));

TEST_F(Installed, UdevRulesGiveAccess) {
  const QString rules = At(QStringLiteral("lib/udev/rules.d/60-nxfwloader.rules"));
  QFile file(rules);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // FTDI's USB-serial chips, for the user at the seat and for dialout, as
  // the advice about a refused node says; before the seat rules
  // (73-seat-late.rules) apply the tag.
  EXPECT_TRUE(text.contains(QLatin1String(
      R"(ATTR{idVendor}=="0403", ATTR{idProduct}=="6001|6010|6011|6014|6015", TAG+="uaccess", GROUP="dialout", MODE="0664")")));
  EXPECT_LT(QFileInfo(rules).fileName().left(2).toInt(), 73);
}

struct TBrokenRules {
  const char* Name;
  const char* Text;
};

void PrintTo(const TBrokenRules& c, std::ostream* out) {
  *out << c.Name;
}

class OwnUdevParse : public ::testing::TestWithParam<TBrokenRules> {};

TEST_P(OwnUdevParse, FindsTheFault) {
  EXPECT_FALSE(CheckUdevRules(QString::fromUtf8(GetParam().Text)).empty()) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OwnUdevParse,
    ::testing::Values(
        TBrokenRules{"UnquotedValue", "SUBSYSTEM==usb, TAG+=\"uaccess\"\n"},
        TBrokenRules{"UnterminatedQuote", "SUBSYSTEM==\"usb, TAG+=\"uaccess\"\n"},
        TBrokenRules{"UnknownKey", "SUBSYTEM==\"usb\", TAG+=\"uaccess\"\n"},
        TBrokenRules{"AttributeMissing", "ATTR==\"0403\", TAG+=\"uaccess\"\n"},
        TBrokenRules{"AttributeNotTaken", "SUBSYSTEM{x}==\"usb\", TAG+=\"uaccess\"\n"},
        TBrokenRules{"AssignToMatchKey", "DRIVER+=\"ftdi_sio\"\n"},
        TBrokenRules{"MatchAnAssignKey", "MODE==\"0666\"\n"},
        TBrokenRules{"MissingComma", "SUBSYSTEM==\"usb\" TAG+=\"uaccess\"\n"},
        TBrokenRules{"TrailingComma", "SUBSYSTEM==\"usb\", TAG+=\"uaccess\",\n"},
        TBrokenRules{"GotoWithoutLabel", "ACTION==\"remove\", GOTO=\"end\"\n"},
        TBrokenRules{"LabelBeforeGoto", "LABEL=\"end\"\nACTION==\"remove\", GOTO=\"end\"\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OwnUdevParseOf, WellFormedRulesPass) {
  EXPECT_TRUE(CheckUdevRules(QStringLiteral("# comment\n\nACTION==\"remove\", GOTO=\"end\"\n"
                                            "SUBSYSTEM==\"usb\", \\\n  TAG+=\"uaccess\"\n"
                                            "LABEL=\"end\"\n"))
                  .empty());
}

TEST_F(Installed, ManualPagesFormatWithoutWarnings) {
  const QString groff = FindTool(QStringLiteral("groff"));
  if (groff.isEmpty()) {
    GTEST_SKIP() << "groff is not installed";
  }
  QTemporaryDir unpacked;
  ASSERT_TRUE(unpacked.isValid());
  for (const char* page : {"nxfwloader", "nxfwflash", "fwpack"}) {
    const QString packed = At(QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(page)));
    const TToolRun unzip = RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), packed});
    ASSERT_EQ(unzip.ExitCode, 0) << page << ": " << unzip.Err.toStdString();
    const QString file = unpacked.filePath(QLatin1String(page) + QStringLiteral(".1"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(unzip.Out.toUtf8());
    text.close();
    const TToolRun run =
        RunTool(groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), file});
    EXPECT_EQ(run.ExitCode, 0) << page;
    EXPECT_TRUE(run.Err.isEmpty()) << page << ": " << run.Err.toStdString();
    EXPECT_FALSE(unzip.Out.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))))
        << page << ": a placeholder left";
  }
}

}  // namespace
