// SPDX-License-Identifier: Apache-2.0
// The packages as scripts/package makes them with dpkg-buildpackage, in a
// build folder of their own under this one: the station's (nxfwflash) and
// the window's (nxfwloader), their debug symbols' packages and, where
// rpmbuild is installed, the same two as RPMs with their debuginfo. What they hold and depend on,
// that no file is in two of them, their maintainer scripts, that the packaged loader still passes
// its self-check, and what Debian's own checkers say of them (lintian, hardening-check). Read with
// dpkg-deb and rpm only; the machine's own packages are never touched.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "BuildVersion.h"
#include "ToolRun.h"
#include "core/SelfCheck.h"

#include <unistd.h>

namespace {

constexpr char Station[] = "nxfwflash";
constexpr char Window[] = "nxfwloader";

// Which package holds each program.
const std::map<std::string, const char*> ProgramPackage = {
    {"nxfwflash", Station}, {"fwpack", Station}, {"nxfwloader", Window}};

class Packages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Output = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(Output->isValid());
    QStringList arguments = {QStringLiteral("--build-dir"), QStringLiteral(NXFW_PACKAGE_BUILD_DIR),
                             QStringLiteral("--output"), Output->path()};
    if (!FindTool(QStringLiteral("rpmbuild")).isEmpty()) {
      arguments << QStringLiteral("--rpm");
    }
    // A release build with Debian's flags: built already where it is this
    // one; else the first run compiles it (through ccache where there is
    // one), later runs find it built. The RPMs are made from the same build.
    Made = RunTool(QStringLiteral(NXFW_SOURCE_DIR "/scripts/package"), arguments,
                   QProcessEnvironment::systemEnvironment(), QStringLiteral(NXFW_SOURCE_DIR),
                   PackageBuildMs);
  }
  static void TearDownTestSuite() { Output.reset(); }

  void SetUp() override {
    ASSERT_EQ(Made.ExitCode, 0) << Made.Out.toStdString() << Made.Err.toStdString();
    for (const char* package : {Station, Window}) {
      ASSERT_TRUE(QFileInfo(Deb(package)).isFile()) << package << " in\n" << Made.Out.toStdString();
    }
  }

  // The file scripts/package printed whose name starts with `start`.
  static QString Printed(const QString& start) {
    for (const QString& line : Made.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      if (QFileInfo(line).fileName().startsWith(start)) {
        return line;
      }
    }
    return QString();
  }
  static QString Deb(const char* package) {
    return Printed(
        QStringLiteral("%1_%2_").arg(QLatin1String(package), QLatin1String(NXFW_DEBIAN_VERSION)));
  }
  // dh_strip's debug symbols package (a .deb, or a .ddeb where the build
  // system makes those).
  static QString DebugDeb(const char* package) {
    return Printed(QStringLiteral("%1-dbgsym_%2_")
                       .arg(QLatin1String(package), QLatin1String(NXFW_DEBIAN_VERSION)));
  }
  static QString Rpm(const char* package) {
    return Printed(
        QStringLiteral("%1-%2.").arg(QLatin1String(package), QLatin1String(NXFW_DEBIAN_VERSION)));
  }

  static TToolRun DpkgDeb(const QStringList& arguments) {
    return RunTool(QStringLiteral("dpkg-deb"), arguments);
  }
  static QString Field(const char* package, const char* name) {
    const TToolRun run = DpkgDeb({QStringLiteral("--field"), Deb(package), QLatin1String(name)});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    return run.Out.trimmed();
  }

  // The paths a package holds, as "/usr/bin/x"; folders end in "/".
  static std::set<std::string> Contents(const QString& deb) {
    const TToolRun run = DpkgDeb({QStringLiteral("--contents"), deb});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    std::set<std::string> paths;
    static const QRegularExpression entry(
        QStringLiteral("^\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\.(\\S+)"));
    for (const QString& line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QRegularExpressionMatch match = entry.match(line);
      EXPECT_TRUE(match.hasMatch()) << line.toStdString();
      paths.insert(match.captured(1).toStdString());
    }
    return paths;
  }

  // The package's files unpacked into `root`.
  static void Unpack(const QString& package, const QTemporaryDir& root) {
    ASSERT_TRUE(root.isValid());
    const TToolRun unpack = DpkgDeb({QStringLiteral("--extract"), package, root.path()});
    ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
  }

  // A control script of the station's package (which has the udev rules),
  // in `folder`/DEBIAN.
  static QString ControlScript(const QTemporaryDir& folder, const char* name) {
    const QString control = folder.filePath(QStringLiteral("DEBIAN"));
    const TToolRun extract = DpkgDeb({QStringLiteral("--control"), Deb(Station), control});
    EXPECT_EQ(extract.ExitCode, 0) << extract.Err.toStdString();
    return control + QLatin1Char('/') + QLatin1String(name);
  }

  static QString Unzipped(const QString& file) {
    return RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), file}).Out;
  }

  static constexpr int PackageBuildMs = 3600 * 1000;
  static inline std::unique_ptr<QTemporaryDir> Output;
  static inline TToolRun Made;
};

TEST_F(Packages, AreNamedAndDescribed) {
  std::set<QString> summaries;
  for (const char* package : {Station, Window}) {
    const TToolRun info = DpkgDeb({QStringLiteral("--field"), Deb(package)});
    ASSERT_EQ(info.ExitCode, 0) << info.Err.toStdString();
    for (const QString& field :
         {QStringLiteral("Package: %1\n").arg(QLatin1String(package)),
          QStringLiteral("Version: %1\n").arg(QLatin1String(NXFW_DEBIAN_VERSION)),
          QStringLiteral("Section: electronics\n"),
          QStringLiteral("Homepage: https://navrix.org/\n")}) {
      EXPECT_TRUE(info.Out.contains(field)) << field.toStdString() << " in\n"
                                            << info.Out.toStdString();
    }
    summaries.insert(Field(package, "Description").section(QLatin1Char('\n'), 0, 0));
  }
  EXPECT_EQ(summaries.size(), 2u) << "both packages have the same summary";
}

// dpkg-shlibdeps found the libraries each package's programs link: a station
// gets no widget or GUI library.
TEST_F(Packages, DependOnTheLibrariesTheProgramsLink) {
  const QString station = Field(Station, "Depends");
  for (const char* library :
       {"libqt6core6", "libqt6network6", "libqt6sql6", "libudev1", "libfmt", "libc6"}) {
    EXPECT_TRUE(station.contains(QLatin1String(library)))
        << library << " in " << station.toStdString();
  }
  for (const char* library : {"libqt6gui6", "libqt6widgets6"}) {
    EXPECT_FALSE(station.contains(QLatin1String(library)))
        << library << " in " << station.toStdString();
  }
  const QString window = Field(Window, "Depends");
  for (const char* library : {"libqt6widgets6", "libqt6charts6"}) {
    EXPECT_TRUE(window.contains(QLatin1String(library)))
        << library << " in " << window.toStdString();
  }
  // The window's package brings the station's programs of its own version.
  EXPECT_TRUE(
      window.contains(QStringLiteral("nxfwflash (= %1)").arg(QLatin1String(NXFW_DEBIAN_VERSION))))
      << window.toStdString();
}

// The database drivers are plugins that no linker sees: named by hand.
TEST_F(Packages, StationNeedsTheHistorysDatabaseDrivers) {
  EXPECT_TRUE(Field(Station, "Depends").contains(QStringLiteral("libqt6sql6-sqlite")));
  EXPECT_TRUE(Field(Station, "Recommends").contains(QStringLiteral("libqt6sql6-psql")));
}

// Before the split every file was nxfwloader's: the station's package takes
// over those files from the old one, and only from the old one.
TEST_F(Packages, StationTakesOverTheFilesOfTheOldPackage) {
  for (const char* field : {"Breaks", "Replaces"}) {
    const QRegularExpressionMatch relation =
        QRegularExpression(QStringLiteral("^nxfwloader \\(<< ([^)]+)\\)$"))
            .match(Field(Station, field));
    ASSERT_TRUE(relation.hasMatch()) << field << ": " << Field(Station, field).toStdString();
    const auto earlier = [&](const char* version) {
      return RunTool(QStringLiteral("dpkg"),
                     {QStringLiteral("--compare-versions"), QLatin1String(version),
                      QStringLiteral("lt"), relation.captured(1)})
                 .ExitCode == 0;
    };
    EXPECT_TRUE(earlier("1.0-1")) << field;
    EXPECT_FALSE(earlier(NXFW_DEBIAN_VERSION)) << field;
  }
}

// Every file in the package that needs it, and none in two packages.
TEST_F(Packages, HoldEachFileInOnePackage) {
  const std::map<const char*, std::vector<const char*>> expected = {
      {Station,
       {"/usr/bin/nxfwflash", "/usr/bin/fwpack", "/usr/lib/udev/rules.d/60-nxfwloader.rules",
        "/usr/lib/systemd/system/nxfwflash-watch@.service",
        "/usr/share/doc/nxfwflash/examples/watch-example.env",
        "/usr/share/doc/nxfwflash/examples/61-nxfwloader-local.rules",
        "/usr/share/bash-completion/completions/nxfwflash",
        "/usr/share/bash-completion/completions/fwpack", "/usr/share/man/man1/nxfwflash.1.gz",
        "/usr/share/man/man1/fwpack.1.gz", "/usr/share/doc/nxfwflash/copyright",
        "/usr/share/doc/nxfwflash/changelog.Debian.gz"}},
      {Window,
       {"/usr/bin/nxfwloader", "/usr/share/applications/org.navrix.nxfwloader.desktop",
        "/usr/share/icons/hicolor/scalable/apps/org.navrix.nxfwloader.svg",
        "/usr/share/icons/hicolor/48x48/apps/org.navrix.nxfwloader.png",
        "/usr/share/metainfo/org.navrix.nxfwloader.metainfo.xml",
        "/usr/share/man/man1/nxfwloader.1.gz", "/usr/share/doc/nxfwloader/copyright",
        "/usr/share/doc/nxfwloader/changelog.Debian.gz"}},
  };
  const std::map<const char*, std::set<std::string>> contents = {{Station, Contents(Deb(Station))},
                                                                 {Window, Contents(Deb(Window))}};
  for (const auto& [package, paths] : expected) {
    for (const char* path : paths) {
      EXPECT_TRUE(contents.at(package).contains(path)) << path << " not in " << package;
    }
  }
  for (const std::string& path : contents.at(Station)) {
    if (!path.ends_with('/')) {
      EXPECT_FALSE(contents.at(Window).contains(path)) << path << " in both packages";
    }
  }
  // Neither the emulator nor any driver library: the vendors' are not ours.
  // Nothing outside /usr (earlier packages had every file there: a file that
  // moved to an alias of its path could be lost on upgrade), no folder the
  // package leaves empty, no licence file beside the copyright file.
  for (const auto& [package, paths] : contents) {
    EXPECT_FALSE(paths.contains("/usr/lib/nxfwloader/")) << package;
    for (const std::string& path : paths) {
      EXPECT_TRUE(path == "/" || path.starts_with("/usr/")) << path << " in " << package;
      EXPECT_EQ(path.find("/licenses/"), std::string::npos) << path << " in " << package;
      for (const char* name : {"nxdevsim", "libftd2xx", "libNXUSB"}) {
        EXPECT_EQ(path.find(name), std::string::npos) << path << " in " << package;
      }
    }
  }
}

// Devices plugged in before the package is installed get what the rules
// give: postinst replays, for each device the rules act on, the event they
// act on (added USB devices and their serial nodes, interfaces bound to
// ftdi_sio for the opt-in release), and leaves every other device (another
// maker's serial adapter too) alone; postrm
// reloads the rules when they are gone. Both run as dpkg calls them and as
// rpm does (the count of copies installed). Run against a fake udevadm over
// a table of devices.
struct TScriptCall {
  const char* Script;
  const char* Argument;
  bool Applies;  // reloads the rules (postinst: and replays the events)
};

class MaintainerScripts : public Packages, public ::testing::WithParamInterface<TScriptCall> {};

TEST_P(MaintainerScripts, ApplyTheUdevRulesWhenTheyChange) {
  const TScriptCall& call = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString script = ControlScript(folder, call.Script);
  EXPECT_TRUE(QFileInfo(script).isExecutable());
  const QString tools = folder.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(tools));
  for (const char* tool : {"udevadm", "systemctl"}) {
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(NXFW_SOURCE_DIR "/tests/packaging/fake-") + QLatin1String(tool),
                    tools + QLatin1Char('/') + QLatin1String(tool)));
  }
  const QString devices = folder.filePath(QStringLiteral("devices"));
  QFile table(devices);
  ASSERT_TRUE(table.open(QIODevice::WriteOnly));
  table.write(
      "1-1 usb usb_device - 0403\n"             // an FTDI chip: ours or the user's
      "1-1:1.0 usb usb_interface ftdi_sio -\n"  // its interface, held by ftdi_sio
      "ttyUSB0 tty - - 0403\n"                  // its serial node
      "ttyUSB1 tty - - 067b\n"                  // another maker's USB serial adapter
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
      RunTool(QStringLiteral("/bin/sh"), {script, QLatin1String(call.Argument)}, env);
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  QFile replayed(events);
  std::set<std::string> seen;
  if (replayed.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : replayed.readAll().split('\n')) {
      if (!line.isEmpty()) {
        seen.insert(line.toStdString());
      }
    }
  }
  std::set<std::string> expected;
  if (call.Applies) {
    expected = {"reload-rules"};
    if (std::string(call.Script) == "postinst") {
      expected.insert({"add 1-1", "bind 1-1:1.0", "add ttyUSB0"});
    }
    // Where systemd runs, it reads the station's unit template again.
    if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir()) {
      expected.insert("systemctl --system daemon-reload");
    }
  }
  EXPECT_EQ(seen, expected);

  // Without udevadm (a container, a chroot) the scripts still succeed.
  env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
  EXPECT_EQ(
      RunTool(QStringLiteral("/bin/sh"), {script, QLatin1String(call.Argument)}, env).ExitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    DpkgAndRpm, MaintainerScripts,
    ::testing::Values(TScriptCall{"postinst", "configure", true},
                      TScriptCall{"postinst", "abort-upgrade", false},
                      TScriptCall{"postinst", "1", true},  // rpm: installed
                      TScriptCall{"postinst", "2", true},  // rpm: upgraded
                      TScriptCall{"postrm", "remove", true}, TScriptCall{"postrm", "purge", true},
                      TScriptCall{"postrm", "upgrade", false},
                      TScriptCall{"postrm", "0", true},    // rpm: erased
                      TScriptCall{"postrm", "1", false}),  // rpm: the upgrade's old copy
    [](const auto& info) {
      std::string name = std::string(info.param.Script) + "_" + info.param.Argument;
      std::erase(name, '-');
      return name;
    });

// An upgrade from an earlier revision, for real: dpkg installs into a
// scratch root (its own database, the maintainer scripts run outside a
// chroot against the fake udevadm) stand-ins of the old packages that hold
// the files of the new ones, then the two new packages in one call, as one
// `apt install` does. Every file ends up owned by its new package, the
// rules are applied, and removing both leaves nothing behind.
class Upgrade : public Packages, public ::testing::WithParamInterface<int> {};

TEST_P(Upgrade, FromAnEarlierRevisionAndRemove) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "dpkg installs into a root of its own only for the superuser";
  }
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString root = scratch.filePath(QStringLiteral("root"));
  for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates"}) {
    ASSERT_TRUE(QDir(root).mkpath(QLatin1String(folder)));
  }
  QFile(root + QStringLiteral("/var/lib/dpkg/status")).open(QIODevice::WriteOnly);

  // The old packages, with the files the new ones have: revision 1 had them
  // all in nxfwloader, revision 2 split them as the new packages do.
  const QString architecture =
      RunTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).Out.trimmed();
  std::map<std::string, const char*> owner;
  for (const char* package : {Station, Window}) {
    for (const std::string& path : Contents(Deb(package))) {
      if (!path.ends_with('/')) {
        owner[path] = package;
      }
    }
  }
  const int revision = GetParam();
  QStringList oldDebs;
  for (const char* package : revision == 1 ? std::vector<const char*>{Window}
                                           : std::vector<const char*>{Station, Window}) {
    const QString old = scratch.filePath(QStringLiteral("old-") + QLatin1String(package));
    for (const auto& [path, newOwner] : owner) {
      if (revision == 1 || std::string(newOwner) == package) {
        const QString file = old + QString::fromStdString(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile stale(file);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("earlier revision\n");
      }
    }
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/DEBIAN")));
    QFile control(old + QStringLiteral("/DEBIAN/control"));
    ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    const QString version = QStringLiteral(NXFW_PROJECT_VERSION "-%1").arg(revision);
    QString fields = QStringLiteral("Package: %1\nVersion: %2\nArchitecture: %3\n")
                         .arg(QLatin1String(package), version, architecture);
    if (revision == 2 && std::string(package) == Window) {
      fields += QStringLiteral("Depends: nxfwflash (= %1)\n").arg(version);
    }
    control.write((fields + QStringLiteral("Maintainer: Navrix <support@navrix.org>\n"
                                           "Description: an earlier revision\n"))
                      .toUtf8());
    control.close();
    oldDebs << old + QStringLiteral(".deb");
    ASSERT_EQ(DpkgDeb({QStringLiteral("--root-owner-group"), QStringLiteral("--build"), old,
                       oldDebs.last()})
                  .ExitCode,
              0);
  }

  const QString tools = scratch.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(tools));
  for (const char* tool : {"udevadm", "systemctl"}) {
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(NXFW_SOURCE_DIR "/tests/packaging/fake-") + QLatin1String(tool),
                    tools + QLatin1Char('/') + QLatin1String(tool)));
  }
  const QString events = scratch.filePath(QStringLiteral("events"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PATH"), tools + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
  env.insert(QStringLiteral("NXFW_FAKE_DEVICES"), QStringLiteral("/dev/null"));
  env.insert(QStringLiteral("NXFW_FAKE_EVENTS"), events);
  // The libraries the programs need are not in the scratch root's database.
  const auto dpkg = [&](const QStringList& arguments) {
    return RunTool(QStringLiteral("dpkg"),
                   QStringList{QStringLiteral("--root=") + root, QStringLiteral("--log=/dev/null"),
                               QStringLiteral("--force-script-chrootless"),
                               QStringLiteral("--force-depends")} +
                       arguments,
                   env);
  };
  const TToolRun first = dpkg(QStringList{QStringLiteral("--install")} + oldDebs);
  ASSERT_EQ(first.ExitCode, 0) << first.Out.toStdString() << first.Err.toStdString();
  // As apt calls it: the old package may be deconfigured while the station's
  // takes over its files, before the window's new one replaces it.
  const TToolRun upgrade = dpkg({QStringLiteral("--auto-deconfigure"), QStringLiteral("--install"),
                                 Deb(Station), Deb(Window)});
  ASSERT_EQ(upgrade.ExitCode, 0) << upgrade.Out.toStdString() << upgrade.Err.toStdString();

  for (const auto& [path, package] : owner) {
    const TToolRun search = dpkg({QStringLiteral("--search"), QString::fromStdString(path)});
    EXPECT_EQ(search.Out.trimmed(),
              QStringLiteral("%1: %2").arg(QLatin1String(package), QString::fromStdString(path)));
  }
  QFile rules(root + QStringLiteral("/usr/lib/udev/rules.d/60-nxfwloader.rules"));
  ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
  EXPECT_NE(rules.readAll(), QByteArray("earlier revision\n"));
  const TToolRun status = dpkg({QStringLiteral("--status"), QLatin1String(Station)});
  EXPECT_TRUE(status.Out.contains(QLatin1String("Status: install ok installed")))
      << status.Out.toStdString();
  QFile applied(events);
  ASSERT_TRUE(applied.open(QIODevice::ReadOnly));
  EXPECT_TRUE(applied.readAll().contains("reload-rules"));

  const TToolRun removal =
      dpkg({QStringLiteral("--purge"), QLatin1String(Window), QLatin1String(Station)});
  EXPECT_EQ(removal.ExitCode, 0) << removal.Out.toStdString() << removal.Err.toStdString();
  for (const auto& [path, package] : owner) {
    EXPECT_FALSE(QFileInfo::exists(root + QString::fromStdString(path))) << path;
  }
}

// Revision 1, one package of every file; revision 2, the two of today.
INSTANTIATE_TEST_SUITE_P(Revisions, Upgrade, ::testing::Values(1, 2),
                         [](const auto& info) { return "Revision" + std::to_string(info.param); });

// Debian's checker finds nothing at its most exacting level (errors,
// warnings, pedantic notes); what does not apply is overridden in the
// package, each override with its reason.
TEST_F(Packages, LintianFindsNothing) {
  const QString lintian = FindTool(QStringLiteral("lintian"));
  if (lintian.isEmpty()) {
    GTEST_SKIP() << "lintian is not installed (scripts/setup-deps installs it)";
  }
  const QStringList packages = {Deb(Station), Deb(Window), DebugDeb(Station), DebugDeb(Window)};
  for (const QString& package : packages) {
    ASSERT_FALSE(package.isEmpty()) << Made.Out.toStdString();
  }
  const TToolRun run = RunTool(lintian, QStringList{QStringLiteral("--pedantic")} + packages);
  EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 2) << run.Err.toStdString();
  const QStringList tags = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_TRUE(tags.isEmpty()) << tags.join(QLatin1Char('\n')).toStdString();
}

// Built with Debian's hardening flags: stack protector, fortified functions,
// read-only relocations bound at start, position-independent. Branch
// protection is asked for only where this system's dpkg-buildflags offers
// it (dpkg 1.22 on).
TEST_F(Packages, ProgramsAreHardened) {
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
  for (const auto& [program, package] : ProgramPackage) {
    QTemporaryDir root;
    Unpack(Deb(package), root);
    const TToolRun run =
        RunTool(check, options + QStringList{root.filePath(QStringLiteral("usr/bin/") +
                                                           QString::fromStdString(program))});
    EXPECT_EQ(run.ExitCode, 0) << program << ":\n"
                               << run.Out.toStdString() << run.Err.toStdString();
    for (const char* line : {"Position Independent Executable: yes", "Stack protected: yes",
                             "Fortify Source functions: yes", "Read-only relocations: yes",
                             "Immediate binding: yes"}) {
      EXPECT_TRUE(run.Out.contains(QLatin1String(line))) << program << ": " << line;
    }
  }
}

// The programs are stripped; their symbols are in their package's debug
// package, found by build id as the debugger looks for them, compressed and
// not executable, and its documentation is its program package's.
TEST_F(Packages, DebugSymbolsAreInTheirOwnPackages) {
  for (const auto& [program, package] : ProgramPackage) {
    const QString debug = DebugDeb(package);
    ASSERT_FALSE(debug.isEmpty()) << Made.Out.toStdString();
    const TToolRun name = DpkgDeb({QStringLiteral("--field"), debug, QStringLiteral("Package")});
    EXPECT_EQ(name.Out.trimmed(), QLatin1String(package) + QStringLiteral("-dbgsym"));
    QTemporaryDir root;
    Unpack(Deb(package), root);
    QTemporaryDir debugRoot;
    Unpack(debug, debugRoot);
    EXPECT_EQ(QFileInfo(debugRoot.filePath(
                            QStringLiteral("usr/share/doc/%1-dbgsym").arg(QLatin1String(package))))
                  .symLinkTarget(),
              debugRoot.filePath(QStringLiteral("usr/share/doc/") + QLatin1String(package)));
    const QString file =
        root.filePath(QStringLiteral("usr/bin/") + QString::fromStdString(program));
    const TToolRun notes = RunTool(QStringLiteral("readelf"), {QStringLiteral("-n"), file});
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)")).match(notes.Out);
    ASSERT_TRUE(id.hasMatch()) << program;
    const QString symbols = debugRoot.filePath(
        QStringLiteral("usr/lib/debug/.build-id/%1/%2.debug").arg(id.captured(1), id.captured(2)));
    ASSERT_TRUE(QFileInfo(symbols).isFile()) << program << ": " << symbols.toStdString();
    EXPECT_EQ(
        QFileInfo(symbols).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
        QFile::Permissions())
        << symbols.toStdString();
    // The debug sections are compressed ("C" among a section's flags).
    const TToolRun sections =
        RunTool(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), symbols});
    const QRegularExpressionMatch info =
        QRegularExpression(
            QStringLiteral("\\.debug_info\\s.*\\s([A-Z]*C[A-Z]*)\\s+\\d+\\s+\\d+\\s+\\d+\\s*$"),
            QRegularExpression::MultilineOption)
            .match(sections.Out);
    EXPECT_TRUE(info.hasMatch()) << program << ":\n" << sections.Out.toStdString();
    const TToolRun kind = RunTool(QStringLiteral("file"), {QStringLiteral("-b"), file});
    EXPECT_TRUE(kind.Out.contains(QLatin1String(", stripped")))
        << program << ": " << kind.Out.toStdString();
  }
}

// Each package's changelog starts with the version built; the metadata gives
// the project version's release and its date, which a build between
// releases does not move.
TEST_F(Packages, ChangelogIsOfThisBuildAndMetadataOfTheRelease) {
  for (const char* package : {Station, Window}) {
    QTemporaryDir root;
    Unpack(Deb(package), root);
    const QString changelog = Unzipped(root.filePath(
        QStringLiteral("usr/share/doc/%1/changelog.Debian.gz").arg(QLatin1String(package))));
    EXPECT_TRUE(changelog.startsWith(
        QStringLiteral("nxfwloader (%1) ").arg(QLatin1String(NXFW_DEBIAN_VERSION))))
        << changelog.toStdString();
  }
  QTemporaryDir root;
  Unpack(Deb(Window), root);
  QFile metainfo(
      root.filePath(QStringLiteral("usr/share/metainfo/org.navrix.nxfwloader.metainfo.xml")));
  ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(metainfo.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral(R"(<release version=")" NXFW_PROJECT_VERSION
                                           R"(" date=")" NXFW_RELEASE_DATE R"("/>)")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<project_license>Apache-2.0</project_license>")));
}

// The copyright file says the licence, in Debian's machine-readable form.
TEST_F(Packages, CopyrightFileNamesTheLicence) {
  for (const char* package : {Station, Window}) {
    QTemporaryDir root;
    Unpack(Deb(package), root);
    QFile copyright(
        root.filePath(QStringLiteral("usr/share/doc/%1/copyright").arg(QLatin1String(package))));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly)) << package;
    const QString text = QString::fromUtf8(copyright.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    EXPECT_TRUE(text.contains(QLatin1String("\nFiles: *\n")));
    EXPECT_TRUE(text.contains(QLatin1String("\nLicense: Apache-2.0\n")));
    EXPECT_FALSE(text.contains(QLatin1String("proprietary"), Qt::CaseInsensitive));
  }
}

// Unpacked into a folder of its own, the stripped loader still passes its
// self-check.
void ExpectLoaderPassesItsSelfCheck(const QString& loader) {
  EXPECT_TRUE(VerifyExecutableIntegrity(loader)) << loader.toStdString();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const TToolRun version = RunTool(loader, {QStringLiteral("--version")}, env);
  EXPECT_EQ(version.ExitCode, 0) << version.Err.toStdString();
  EXPECT_EQ(version.Out, QStringLiteral("nxfwloader " NXFW_VERSION_LINE "\n"));
}

TEST_F(Packages, PackagedLoaderPassesItsSelfCheck) {
  QTemporaryDir root;
  Unpack(Deb(Window), root);
  ExpectLoaderPassesItsSelfCheck(root.filePath(QStringLiteral("usr/bin/nxfwloader")));
}

// The RPMs, made from the same build by rpmbuild.
class RpmPackages : public Packages {
 protected:
  void SetUp() override {
    Packages::SetUp();
    if (FindTool(QStringLiteral("rpmbuild")).isEmpty()) {
      GTEST_SKIP() << "rpmbuild is not installed (scripts/setup-deps installs rpm)";
    }
    for (const char* package : {Station, Window}) {
      ASSERT_TRUE(Rpm(package).endsWith(QLatin1String(".rpm"))) << Made.Out.toStdString();
    }
  }

  static TToolRun Query(const char* package, const QStringList& what) {
    const TToolRun run = RunTool(QStringLiteral("rpm"), QStringList{QStringLiteral("-qp")} + what +
                                                            QStringList{Rpm(package)});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    return run;
  }
};

// The files the .debs hold, folder for folder where an RPM lists one (the
// system's own folders it leaves to the system), but the Debian-only ones:
// in their place the licence's text.
TEST_F(RpmPackages, HoldTheSameFilesAsTheDebs) {
  for (const char* package : {Station, Window}) {
    std::set<std::string> rpmFiles;
    std::set<std::string> rpmFolders;
    const TToolRun listed = Query(package, {QStringLiteral("--queryformat"),
                                            QStringLiteral("[%{FILEMODES:perms} %{FILENAMES}\n]")});
    for (const QString& line : listed.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QString path = line.section(QLatin1Char(' '), 1);
      (line.startsWith(QLatin1Char('d')) ? rpmFolders : rpmFiles).insert(path.toStdString());
    }
    std::set<std::string> debFiles;
    std::set<std::string> debFolders;
    for (const std::string& path : Contents(Deb(package))) {
      if (path.ends_with('/')) {
        debFolders.insert(path.substr(0, path.size() - 1));
      } else {
        debFiles.insert(path);
      }
    }
    const std::string doc = std::string("/usr/share/doc/") + package;
    for (const std::string& debianOnly : {doc + "/copyright", doc + "/changelog.Debian.gz"}) {
      EXPECT_TRUE(debFiles.erase(debianOnly)) << debianOnly;
    }
    debFiles.insert(std::string("/usr/share/licenses/") + package + "/LICENSE");
    debFolders.insert(std::string("/usr/share/licenses/") + package);
    EXPECT_EQ(rpmFiles, debFiles) << package;
    for (const std::string& folder : rpmFolders) {
      EXPECT_TRUE(debFolders.contains(folder)) << folder << " in the RPM of " << package;
    }
  }
}

// rpmbuild found the libraries each program links; the window's package
// brings the station's of its own version, and the station's takes the old
// single package's place.
TEST_F(RpmPackages, RequireWhatTheProgramsLink) {
  const QString station = Query(Station, {QStringLiteral("--requires")}).Out;
  for (const char* library :
       {"libQt6Core.so.6", "libQt6Network.so.6", "libQt6Sql.so.6", "libudev.so.1", "libc.so.6"}) {
    EXPECT_TRUE(station.contains(QLatin1String(library))) << library;
  }
  for (const char* library : {"libQt6Gui", "libQt6Widgets"}) {
    EXPECT_FALSE(station.contains(QLatin1String(library))) << library;
  }
  const QString window = Query(Window, {QStringLiteral("--requires")}).Out;
  EXPECT_TRUE(window.contains(QLatin1String("libQt6Widgets.so.6"))) << window.toStdString();
  EXPECT_TRUE(
      window.contains(QStringLiteral("nxfwflash = %1\n").arg(QLatin1String(NXFW_DEBIAN_VERSION))))
      << window.toStdString();
  // No RPM was ever named nxfwloader with every file: nothing to obsolete.
  EXPECT_EQ(Query(Station, {QStringLiteral("--obsoletes")}).Out.trimmed(), QString());
  for (const char* package : {Station, Window}) {
    EXPECT_EQ(
        Query(package, {QStringLiteral("--queryformat"), QStringLiteral("%{LICENSE}|%{PACKAGER}")})
            .Out,
        QStringLiteral("Apache-2.0|Navrix <support@navrix.org>"));
  }
  const QString scripts = Query(Station, {QStringLiteral("--scripts")}).Out;
  EXPECT_TRUE(scripts.contains(QLatin1String("postinstall scriptlet")) &&
              scripts.contains(QLatin1String("postuninstall scriptlet")) &&
              scripts.count(QLatin1String("udevadm control --reload-rules")) == 2)
      << scripts.toStdString();
}

// The programs are stripped in the RPMs too.
TEST_F(RpmPackages, ProgramsAreStripped) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  for (const char* package : {Station, Window}) {
    const QString copy = root.filePath(QLatin1String(package) + QStringLiteral(".rpm"));
    ASSERT_TRUE(QFile::copy(Rpm(package), copy));
    ASSERT_EQ(RunTool(QStringLiteral("rpm2archive"), {copy}).ExitCode, 0);
    ASSERT_EQ(RunTool(QStringLiteral("tar"), {QStringLiteral("-xzf"), copy + QStringLiteral(".tgz"),
                                              QStringLiteral("-C"), root.path()})
                  .ExitCode,
              0);
  }
  for (const auto& [program, package] : ProgramPackage) {
    const TToolRun kind =
        RunTool(QStringLiteral("file"),
                {QStringLiteral("-b"),
                 root.filePath(QStringLiteral("usr/bin/") + QString::fromStdString(program))});
    EXPECT_TRUE(kind.Out.contains(QLatin1String(", stripped")))
        << program << ": " << kind.Out.toStdString();
  }
}

TEST_F(RpmPackages, PackagedLoaderPassesItsSelfCheck) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // rpm2archive writes <package>.tgz beside the package it reads.
  const QString copy = root.filePath(QStringLiteral("nxfwloader.rpm"));
  ASSERT_TRUE(QFile::copy(Rpm(Window), copy));
  const TToolRun convert = RunTool(QStringLiteral("rpm2archive"), {copy});
  ASSERT_EQ(convert.ExitCode, 0) << convert.Err.toStdString();
  const TToolRun unpack = RunTool(
      QStringLiteral("tar"),
      {QStringLiteral("-xzf"), copy + QStringLiteral(".tgz"), QStringLiteral("-C"), root.path()});
  ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
  ExpectLoaderPassesItsSelfCheck(root.filePath(QStringLiteral("usr/bin/nxfwloader")));
}

}  // namespace
