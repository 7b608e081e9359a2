// SPDX-License-Identifier: Apache-2.0
#include "core/AppPaths.h"
#include "core/PathTrust.h"

#include "tests/core/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Points the per-user folders into a temporary folder for the test.
class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureCoreApplication();
    SavedConfig = qgetenv("XDG_CONFIG_HOME");
    SavedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Home.filePath(QStringLiteral("data"))));
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", SavedConfig);
    Restore("XDG_DATA_HOME", SavedData);
  }
  static void Restore(const char* name, const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  void ExpectUserFolders(const TAppPaths& paths) const {
    const QString app = QCoreApplication::applicationName();
    EXPECT_TRUE(paths.UsesUserFolders);
    EXPECT_EQ(paths.SettingsFile,
              Home.filePath(QStringLiteral("config/%1/NXFWLoader.ini").arg(app)));
    EXPECT_EQ(paths.LogsFolder, Home.filePath(QStringLiteral("data/%1/Logs").arg(app)));
    // The settings can be written at once: their folder exists, the user's only.
    const QFileInfo settingsFolder(QFileInfo(paths.SettingsFile).path());
    EXPECT_TRUE(settingsFolder.isDir());
    EXPECT_EQ(
        settingsFolder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
        QFile::Permissions());
  }

  QTemporaryDir Home;
  QTemporaryDir ExeFolder;
  QByteArray SavedConfig;
  QByteArray SavedData;
};

TEST_F(AppPathsTest, WritableExecutableFolderHoldsEverything) {
  const TAppPaths paths = ResolveAppPathsFor(ExeFolder.path() + QStringLiteral("/"));
  EXPECT_FALSE(paths.UsesUserFolders);
  EXPECT_EQ(paths.ExeDir, ExeFolder.path());
  EXPECT_EQ(paths.SettingsFile, ExeFolder.filePath(QStringLiteral("NXFWLoader.ini")));
  EXPECT_EQ(paths.LogsFolder, ExeFolder.filePath(QStringLiteral("Logs")));
  EXPECT_FALSE(QFileInfo::exists(Home.filePath(QStringLiteral("config"))));
}

TEST_F(AppPathsTest, UnwritableExecutableFolderFallsBackToUserFolders) {
  // Not a folder at all: nothing can be made in it, not even by the superuser.
  const QString plain = ExeFolder.filePath(QStringLiteral("plain"));
  WriteFileBytes(plain, "x");
  const TAppPaths paths = ResolveAppPathsFor(plain + QStringLiteral("/bin"));
  EXPECT_EQ(paths.ExeDir, plain + QStringLiteral("/bin"));
  ExpectUserFolders(paths);
}

TEST_F(AppPathsTest, ReadOnlyExecutableFolderFallsBackToUserFolders) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser writes into read-only folders";
  ASSERT_TRUE(QFile::setPermissions(ExeFolder.path(), QFile::ReadOwner | QFile::ExeOwner));
  const TAppPaths paths = ResolveAppPathsFor(ExeFolder.path());
  QFile::setPermissions(ExeFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ExpectUserFolders(paths);
}

// The program's data goes beside it only in a folder nobody else could have
// filled for it or could read from: one of the user's own that no one else
// may write in, and never a system folder (where root can write).
struct TSharedFolderCase {
  const char* Name;
  QFile::Permissions Extra;  // on top of the owner's rwx
  bool OtherOwner;           // the folder belongs to another user
};

class SharedExecutableFolder : public AppPathsTest,
                               public ::testing::WithParamInterface<TSharedFolderCase> {};

TEST_P(SharedExecutableFolder, FallsBackToUserFolders) {
  const TSharedFolderCase& c = GetParam();
  const QString folder = ExeFolder.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::setPermissions(
      folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | c.Extra));
  if (c.OtherOwner) {
    if (::geteuid() != 0)
      GTEST_SKIP() << "only the superuser can give a folder away";
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
  }
  ExpectUserFolders(ResolveAppPathsFor(folder));
}

INSTANTIATE_TEST_SUITE_P(
    AppPaths, SharedExecutableFolder,
    ::testing::Values(
        TSharedFolderCase{"GroupMayWrite", QFile::WriteGroup | QFile::ExeGroup, false},
        TSharedFolderCase{"OthersMayWrite", QFile::WriteOther | QFile::ExeOther, false},
        TSharedFolderCase{"OwnedByAnotherUser",
                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther,
                          true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AppPathsTest, SystemFoldersNeverHoldTheProgramsData) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin", "/sbin", "/opt/nxfwloader/bin",
                             "/usr/lib/nxfwloader", "/etc"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(IsSystemFolder(QString::fromLatin1(folder)));
    // Run as root these are writable and root's own.
    ExpectUserFolders(ResolveAppPathsFor(QString::fromLatin1(folder)));
  }
  for (const char* folder : {"/home/user/nxfw", "/usrlocal", "/srv/tools", "/tmp/x"}) {
    EXPECT_FALSE(IsSystemFolder(QString::fromLatin1(folder))) << folder;
  }
}

TEST_F(AppPathsTest, RunningProgramUsesItsOwnFolder) {
  const TAppPaths paths = ResolveAppPaths();
  EXPECT_EQ(paths.ExeDir, QCoreApplication::applicationDirPath());
  if (::access(QFile::encodeName(paths.ExeDir).constData(), W_OK) == 0) {
    EXPECT_FALSE(paths.UsesUserFolders);
    EXPECT_EQ(paths.SettingsFile, paths.ExeDir + QStringLiteral("/NXFWLoader.ini"));
  }
}

}  // namespace
