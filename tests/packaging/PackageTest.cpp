// The Debian package as scripts/package makes it from this build: what it
// holds, what it depends on, the udev reload after installing, and that the
// packaged loader still passes its self-check. Read with dpkg-deb only; the
// machine's own packages are never touched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "ToolRun.h"
#include "core/SelfCheck.h"

namespace {

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Output = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(Output->isValid());
    Made = RunTool(
        QStringLiteral(NXFW_SOURCE_DIR "/scripts/package"),
        {QStringLiteral("--build-dir"), BuildDir(), QStringLiteral("--output"), Output->path()},
        QProcessEnvironment::systemEnvironment(), QStringLiteral(NXFW_SOURCE_DIR));
    const QStringList lines = Made.Out.trimmed().split(QLatin1Char('\n'));
    Deb = lines.isEmpty() ? QString() : lines.last();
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

  static inline std::unique_ptr<QTemporaryDir> Output;
  static inline TToolRun Made;
  static inline QString Deb;
};

TEST_F(DebianPackage, IsNamedAndDescribed) {
  const TToolRun info = DpkgDeb({QStringLiteral("--field"), Deb});
  ASSERT_EQ(info.ExitCode, 0) << info.Err.toStdString();
  EXPECT_TRUE(QFileInfo(Deb).fileName().startsWith(
      QStringLiteral("nxfwloader_%1_").arg(QLatin1String(NXFW_VERSION))))
      << Deb.toStdString();
  for (const QString& field : {QStringLiteral("Package: nxfwloader\n"),
                               QStringLiteral("Version: %1\n").arg(QLatin1String(NXFW_VERSION)),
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
  for (const char* path : {"./usr/bin/nxfwloader", "./usr/bin/nxfwflash", "./usr/bin/fwpack",
                           "./usr/lib/udev/rules.d/60-nxfwloader.rules",
                           "./usr/share/applications/org.navrix.nxfwloader.desktop",
                           "./usr/share/icons/hicolor/scalable/apps/org.navrix.nxfwloader.svg",
                           "./usr/share/metainfo/org.navrix.nxfwloader.metainfo.xml",
                           "./usr/share/man/man1/nxfwloader.1", "./usr/share/man/man1/nxfwflash.1",
                           "./usr/share/man/man1/fwpack.1", "./usr/lib/nxfwloader/"}) {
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

// Unpacked into a folder of its own, the loader still passes its self-check.
TEST_F(DebianPackage, PackagedLoaderPassesItsSelfCheck) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const TToolRun unpack = DpkgDeb({QStringLiteral("--extract"), Deb, root.path()});
  ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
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
