// The Debian packages as scripts/package makes them, the standard way, in a
// build folder of their own under this one: what they hold, what they depend
// on, the udev rules' reach after installing, that the packaged loader still
// passes its self-check, and what Debian's own checkers say of them (lintian,
// hardening-check). Read with dpkg-deb only; the machine's own packages are
// never touched.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "ToolRun.h"
#include "core/SelfCheck.h"

namespace {

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Output = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(Output->isValid());
    // A release build with Debian's flags: the first run compiles it (through
    // ccache where there is one), later runs find it built.
    Made = RunTool(QStringLiteral(NXFW_SOURCE_DIR "/scripts/package"),
                   {QStringLiteral("--build-dir"), BuildDir() + QStringLiteral("/package-release"),
                    QStringLiteral("--output"), Output->path()},
                   QProcessEnvironment::systemEnvironment(), QStringLiteral(NXFW_SOURCE_DIR),
                   PackageBuildMs);
    const QStringList lines = Made.Out.trimmed().split(QLatin1Char('\n'));
    Deb = lines.isEmpty() ? QString() : lines.last();
    DebugDeb = lines.size() < 2 ? QString() : lines[lines.size() - 2];
  }
  static void TearDownTestSuite() { Output.reset(); }

  void SetUp() override {
    ASSERT_EQ(Made.ExitCode, 0) << Made.Out.toStdString() << Made.Err.toStdString();
    ASSERT_TRUE(Deb.endsWith(QLatin1String(".deb")) && QFileInfo(Deb).isFile())
        << Deb.toStdString();
  }

  static TToolRun DpkgDeb(const QStringList& arguments) {
    return RunTool(QStringLiteral("dpkg-deb"), arguments);
  }

  // The package's files unpacked into `root`.
  static void Unpack(const QString& package, const QTemporaryDir& root) {
    ASSERT_TRUE(root.isValid());
    const TToolRun unpack = DpkgDeb({QStringLiteral("--extract"), package, root.path()});
    ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
  }

  // The control scripts, in `folder`/DEBIAN.
  static QString ControlScript(const QTemporaryDir& folder, const char* name) {
    const QString control = folder.filePath(QStringLiteral("DEBIAN"));
    const TToolRun extract = DpkgDeb({QStringLiteral("--control"), Deb, control});
    EXPECT_EQ(extract.ExitCode, 0) << extract.Err.toStdString();
    return control + QLatin1Char('/') + QLatin1String(name);
  }

  static QString Unzipped(const QString& file) {
    return RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), file}).Out;
  }

  static constexpr int PackageBuildMs = 3600 * 1000;
  static inline std::unique_ptr<QTemporaryDir> Output;
  static inline TToolRun Made;
  static inline QString Deb;
  static inline QString DebugDeb;
};

constexpr const char* Programs[] = {"nxfwloader", "nxfwflash", "fwpack"};

TEST_F(DebianPackage, IsNamedAndDescribed) {
  const TToolRun info = DpkgDeb({QStringLiteral("--field"), Deb});
  ASSERT_EQ(info.ExitCode, 0) << info.Err.toStdString();
  EXPECT_TRUE(QFileInfo(Deb).fileName().startsWith(
      QStringLiteral("nxfwloader_%1_").arg(QLatin1String(NXFW_DEBIAN_VERSION))))
      << Deb.toStdString();
  for (const QString& field :
       {QStringLiteral("Package: nxfwloader\n"),
        QStringLiteral("Version: %1\n").arg(QLatin1String(NXFW_DEBIAN_VERSION)),
        QStringLiteral("Section: electronics\n")}) {
    EXPECT_TRUE(info.Out.contains(field)) << field.toStdString() << " in\n"
                                          << info.Out.toStdString();
  }
}

// dpkg-shlibdeps found the libraries the programs link.
TEST_F(DebianPackage, DependsOnTheLibrariesTheProgramsLink) {
  const TToolRun depends = DpkgDeb({QStringLiteral("--field"), Deb, QStringLiteral("Depends")});
  ASSERT_EQ(depends.ExitCode, 0) << depends.Err.toStdString();
  for (const char* package :
       {"libqt6widgets6", "libqt6network6", "libqt6sql6", "libudev1", "libfmt", "libc6"}) {
    EXPECT_TRUE(depends.Out.contains(QLatin1String(package)))
        << package << " in " << depends.Out.toStdString();
  }
}

// The database drivers are plugins that no linker sees: named by hand.
TEST_F(DebianPackage, NeedsTheHistorysDatabaseDrivers) {
  const TToolRun depends = DpkgDeb({QStringLiteral("--field"), Deb, QStringLiteral("Depends")});
  ASSERT_EQ(depends.ExitCode, 0) << depends.Err.toStdString();
  EXPECT_TRUE(depends.Out.contains(QStringLiteral("libqt6sql6-sqlite")))
      << depends.Out.toStdString();
  const TToolRun recommends =
      DpkgDeb({QStringLiteral("--field"), Deb, QStringLiteral("Recommends")});
  ASSERT_EQ(recommends.ExitCode, 0) << recommends.Err.toStdString();
  EXPECT_TRUE(recommends.Out.contains(QStringLiteral("libqt6sql6-psql")))
      << recommends.Out.toStdString();
}

TEST_F(DebianPackage, HoldsTheProgramsAndTheirFilesOnly) {
  const TToolRun contents = DpkgDeb({QStringLiteral("--contents"), Deb});
  ASSERT_EQ(contents.ExitCode, 0) << contents.Err.toStdString();
  for (const char* path :
       {"./usr/bin/nxfwloader", "./usr/bin/nxfwflash", "./usr/bin/fwpack",
        "./usr/lib/udev/rules.d/60-nxfwloader.rules",
        "./usr/share/applications/org.navrix.nxfwloader.desktop",
        "./usr/share/icons/hicolor/scalable/apps/org.navrix.nxfwloader.svg",
        "./usr/share/icons/hicolor/48x48/apps/org.navrix.nxfwloader.png",
        "./usr/share/metainfo/org.navrix.nxfwloader.metainfo.xml",
        "./usr/share/man/man1/nxfwloader.1.gz", "./usr/share/man/man1/nxfwflash.1.gz",
        "./usr/share/man/man1/fwpack.1.gz", "./usr/lib/nxfwloader/",
        "./usr/share/doc/nxfwloader/copyright", "./usr/share/doc/nxfwloader/changelog.Debian.gz"}) {
    EXPECT_TRUE(contents.Out.contains(QLatin1String(path) + QLatin1Char('\n')))
        << path << " missing";
  }
  // Neither the emulator nor any driver library: the vendors' are not ours.
  for (const char* name : {"nxdevsim", "libftd2xx", "libNXUSB"}) {
    EXPECT_FALSE(contents.Out.contains(QLatin1String(name))) << name << " packaged";
  }
}

TEST_F(DebianPackage, ReloadsTheUdevRulesAfterInstalling) {
  QTemporaryDir control;
  ASSERT_TRUE(control.isValid());
  const QString folder = control.filePath(QStringLiteral("DEBIAN"));
  const TToolRun extract = DpkgDeb({QStringLiteral("--control"), Deb, folder});
  ASSERT_EQ(extract.ExitCode, 0) << extract.Err.toStdString();
  QFile postinst(folder + QStringLiteral("/postinst"));
  ASSERT_TRUE(postinst.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QFileInfo(postinst.fileName()).isExecutable());
  const QByteArray script = postinst.readAll();
  EXPECT_TRUE(script.contains("udevadm control --reload-rules")) << script.toStdString();
  EXPECT_TRUE(script.contains("udevadm trigger")) << script.toStdString();
  const TToolRun syntax =
      RunTool(QStringLiteral("sh"), {QStringLiteral("-n"), postinst.fileName()});
  EXPECT_EQ(syntax.ExitCode, 0) << syntax.Err.toStdString();
}

// Devices plugged in before the package is installed get what the rules
// give: postinst replays, for each device the rules act on, the event they
// act on (added USB devices and serial nodes, interfaces bound to ftdi_sio
// for the opt-in release), and leaves every other device alone. Run against
// a fake udevadm over a table of devices.
TEST_F(DebianPackage, PostinstReachesDevicesAlreadyPluggedIn) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString postinst = ControlScript(folder, "postinst");
  const QString tools = folder.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(tools));
  ASSERT_TRUE(QFile::copy(QStringLiteral(NXFW_SOURCE_DIR "/tests/packaging/fake-udevadm"),
                          tools + QStringLiteral("/udevadm")));
  const QString devices = folder.filePath(QStringLiteral("devices"));
  QFile table(devices);
  ASSERT_TRUE(table.open(QIODevice::WriteOnly));
  table.write(
      "1-1 usb usb_device - 0403\n"             // an FTDI chip: ours or the user's
      "1-1:1.0 usb usb_interface ftdi_sio -\n"  // its interface, held by ftdi_sio
      "ttyUSB0 tty - - 0403\n"                  // its serial node
      "usb1 usb usb_device hub 1d6b\n"          // a root hub
      "1-3 usb usb_device usb 046d\n"           // a keyboard
      "1-3:1.0 usb usb_interface usbhid -\n"
      "ttyS0 tty - - -\n");  // a built-in serial port
  table.close();
  const QString events = folder.filePath(QStringLiteral("events"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PATH"), tools + QStringLiteral(":/usr/bin:/bin"));
  env.insert(QStringLiteral("NXFW_FAKE_DEVICES"), devices);
  env.insert(QStringLiteral("NXFW_FAKE_EVENTS"), events);
  const TToolRun run =
      RunTool(QStringLiteral("/bin/sh"), {postinst, QStringLiteral("configure")}, env);
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  QFile replayed(events);
  ASSERT_TRUE(replayed.open(QIODevice::ReadOnly));
  std::set<std::string> seen;
  for (const QByteArray& line : replayed.readAll().split('\n')) {
    if (!line.isEmpty()) {
      seen.insert(line.toStdString());
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"add 1-1", "bind 1-1:1.0", "add ttyUSB0"}));

  // Without udevadm (a container, a chroot) installing still succeeds.
  env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
  EXPECT_EQ(
      RunTool(QStringLiteral("/bin/sh"), {postinst, QStringLiteral("configure")}, env).ExitCode, 0);
}

// Debian's checker finds nothing at its most exacting level (errors,
// warnings, pedantic notes); what does not apply is overridden in the
// package, each override with its reason.
TEST_F(DebianPackage, LintianFindsNothing) {
  const QString lintian = FindTool(QStringLiteral("lintian"));
  if (lintian.isEmpty()) {
    GTEST_SKIP() << "lintian is not installed (scripts/setup-deps installs it)";
  }
  for (const QString& package : {Deb, DebugDeb}) {
    const TToolRun run = RunTool(lintian, {QStringLiteral("--pedantic"), package});
    EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 2)
        << package.toStdString() << ": " << run.Err.toStdString();
    const QStringList tags = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(tags.isEmpty()) << QFileInfo(package).fileName().toStdString() << ":\n"
                                << tags.join(QLatin1Char('\n')).toStdString();
  }
}

// Built with Debian's hardening flags: stack protector, fortified functions,
// read-only relocations bound at start, position-independent. Branch
// protection is asked for only where this system's dpkg-buildflags offers
// it (dpkg 1.22 on).
TEST_F(DebianPackage, ProgramsAreHardened) {
  const QString check = FindTool(QStringLiteral("hardening-check"));
  if (check.isEmpty()) {
    GTEST_SKIP() << "hardening-check is not installed (scripts/setup-deps installs devscripts)";
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DEB_BUILD_MAINT_OPTIONS"), QStringLiteral("hardening=+all"));
  const TToolRun features =
      RunTool(QStringLiteral("dpkg-buildflags"),
              {QStringLiteral("--query-features"), QStringLiteral("hardening")}, env);
  ASSERT_EQ(features.ExitCode, 0) << features.Err.toStdString();
  QStringList options;
  if (!features.Out.contains(QLatin1String("Feature: branch\nEnabled: yes"))) {
    options << QStringLiteral("--nocfprotection");
  }
  QTemporaryDir root;
  Unpack(Deb, root);
  for (const char* program : Programs) {
    const TToolRun run = RunTool(
        check,
        options + QStringList{root.filePath(QStringLiteral("usr/bin/") + QLatin1String(program))});
    EXPECT_EQ(run.ExitCode, 0) << program << ":\n"
                               << run.Out.toStdString() << run.Err.toStdString();
    for (const char* line : {"Position Independent Executable: yes", "Stack protected: yes",
                             "Fortify Source functions: yes", "Read-only relocations: yes",
                             "Immediate binding: yes"}) {
      EXPECT_TRUE(run.Out.contains(QLatin1String(line))) << program << ": " << line;
    }
  }
}

// The programs are stripped; their symbols are in the debug package, found
// by build id as the debugger looks for them.
TEST_F(DebianPackage, DebugSymbolsAreInTheirOwnPackage) {
  ASSERT_TRUE(DebugDeb.endsWith(QLatin1String(".ddeb"))) << DebugDeb.toStdString();
  const TToolRun name = DpkgDeb({QStringLiteral("--field"), DebugDeb, QStringLiteral("Package")});
  EXPECT_EQ(name.Out.trimmed(), QStringLiteral("nxfwloader-dbgsym"));
  QTemporaryDir root;
  Unpack(Deb, root);
  QTemporaryDir debugRoot;
  Unpack(DebugDeb, debugRoot);
  const QRegularExpression buildId(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)"));
  for (const char* program : Programs) {
    const QString file = root.filePath(QStringLiteral("usr/bin/") + QLatin1String(program));
    const TToolRun notes = RunTool(QStringLiteral("readelf"), {QStringLiteral("-n"), file});
    const QRegularExpressionMatch id = buildId.match(notes.Out);
    ASSERT_TRUE(id.hasMatch()) << program;
    const QString symbols = debugRoot.filePath(
        QStringLiteral("usr/lib/debug/.build-id/%1/%2.debug").arg(id.captured(1), id.captured(2)));
    EXPECT_TRUE(QFileInfo(symbols).isFile()) << program << ": " << symbols.toStdString();
    const TToolRun kind = RunTool(QStringLiteral("file"), {QStringLiteral("-b"), file});
    EXPECT_TRUE(kind.Out.contains(QLatin1String(", stripped")))
        << program << ": " << kind.Out.toStdString();
  }
}

// The version's date is its changelog entry's, and the metadata gives the
// same release.
TEST_F(DebianPackage, ReleaseDateIsTheChangelogEntrys) {
  QTemporaryDir root;
  Unpack(Deb, root);
  const QString changelog =
      Unzipped(root.filePath(QStringLiteral("usr/share/doc/nxfwloader/changelog.Debian.gz")));
  EXPECT_TRUE(changelog.startsWith(
      QStringLiteral("nxfwloader (%1) ").arg(QLatin1String(NXFW_DEBIAN_VERSION))))
      << changelog.toStdString();
  const QRegularExpressionMatch trailer =
      QRegularExpression(QStringLiteral("\n -- .+ <[^@>]+@[^>]+>  (.+)\n")).match(changelog);
  ASSERT_TRUE(trailer.hasMatch()) << changelog.toStdString();
  const QDateTime date = QDateTime::fromString(trailer.captured(1), Qt::RFC2822Date);
  ASSERT_TRUE(date.isValid()) << trailer.captured(1).toStdString();
  QFile metainfo(
      root.filePath(QStringLiteral("usr/share/metainfo/org.navrix.nxfwloader.metainfo.xml")));
  ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
  const QString release =
      QStringLiteral(R"(<release version="%1" date="%2"/>)")
          .arg(QLatin1String(NXFW_VERSION), date.toString(Qt::ISODate).left(10));
  EXPECT_TRUE(QString::fromUtf8(metainfo.readAll()).contains(release)) << release.toStdString();
}

// Unpacked into a folder of its own, the stripped loader still passes its
// self-check.
TEST_F(DebianPackage, PackagedLoaderPassesItsSelfCheck) {
  QTemporaryDir root;
  Unpack(Deb, root);
  const QString loader = root.filePath(QStringLiteral("usr/bin/nxfwloader"));
  EXPECT_TRUE(VerifyExecutableIntegrity(loader));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const TToolRun version = RunTool(loader, {QStringLiteral("--version")}, env);
  EXPECT_EQ(version.ExitCode, 0) << version.Err.toStdString();
  EXPECT_EQ(version.Out, QStringLiteral("nxfwloader %1\n").arg(QLatin1String(NXFW_VERSION)));
}

}  // namespace
