// SPDX-License-Identifier: Apache-2.0
// The folder of the lock and the session socket: the session's own runtime
// folder when it is private to the user, else a private folder in the user's
// home, never anything another user made or can enter.
#include "core/RuntimeFolder.h"

#include "tests/core/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RuntimeFolderTest : public ::testing::Test {
 protected:
  QString PathOf(const char* name) const { return Root.filePath(QLatin1String(name)); }
  QString Home() const { return PathOf("home"); }
  QString Fallback() const { return Home() + QStringLiteral("/.cache/nxfwloader/runtime"); }

  static bool MakeFolder(const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
  }
  static mode_t ModeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
  static bool GiveAway(const QString& path) {
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
  }

  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    ASSERT_TRUE(MakeFolder(Home(), 0755));
  }

  QTemporaryDir Root;
};

TEST_F(RuntimeFolderTest, APrivateSessionFolderIsUsedAsItIs) {
  ASSERT_TRUE(MakeFolder(PathOf("run"), 0700));
  EXPECT_EQ(PrivateRuntimeFolderFor(PathOf("run"), Home()), PathOf("run"));
  EXPECT_FALSE(QFileInfo::exists(Fallback())) << "nothing made in the home";
}

// What is wrong with $XDG_RUNTIME_DIR, if anything is: the home's private
// folder is made (owner-only, each folder on the way) and used instead.
struct TSessionFolderCase {
  const char* Name;
  bool Set;         // $XDG_RUNTIME_DIR names a folder
  mode_t Mode;      // 0: not made
  bool Link;        // a link to a private folder
  bool OtherOwner;  // made, then given to another user
};

void PrintTo(const TSessionFolderCase& c, std::ostream* out) {
  *out << c.Name;
}

class UnusableSessionFolder : public RuntimeFolderTest,
                              public ::testing::WithParamInterface<TSessionFolderCase> {};

TEST_P(UnusableSessionFolder, GivesWayToAPrivateFolderInTheHome) {
  const TSessionFolderCase& c = GetParam();
  if (c.OtherOwner && ::geteuid() != 0) {
    GTEST_SKIP() << "only the superuser can give a folder away";
  }
  const QString session = c.Set ? PathOf("run") : QString();
  if (c.Link) {
    ASSERT_TRUE(MakeFolder(PathOf("real-run"), 0700));
    ASSERT_TRUE(QFile::link(PathOf("real-run"), session));
  } else if (c.Mode != 0) {
    ASSERT_TRUE(MakeFolder(session, c.Mode));
  }
  if (c.OtherOwner) {
    ASSERT_TRUE(GiveAway(session));
  }
  EXPECT_EQ(PrivateRuntimeFolderFor(session, Home()), Fallback());
  EXPECT_EQ(ModeOf(Fallback()), 0700u);
  EXPECT_EQ(ModeOf(Home() + QStringLiteral("/.cache/nxfwloader")), 0700u);
  EXPECT_TRUE(IsPrivateFolder(Fallback()));
  // Found again as it is by the next copy.
  EXPECT_EQ(PrivateRuntimeFolderFor(session, Home()), Fallback());
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeFolder, UnusableSessionFolder,
    ::testing::Values(TSessionFolderCase{"Unset", false, 0, false, false},
                      TSessionFolderCase{"Missing", true, 0, false, false},
                      TSessionFolderCase{"OthersMayEnter", true, 0755, false, false},
                      TSessionFolderCase{"GroupMayWrite", true, 0770, false, false},
                      TSessionFolderCase{"ALink", true, 0, true, false},
                      TSessionFolderCase{"AnotherUsers", true, 0700, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RuntimeFolderTest, TheUsersOwnFallbackThatOthersMayEnterIsNarrowed) {
  ASSERT_TRUE(MakeFolder(Fallback(), 0755));
  EXPECT_EQ(PrivateRuntimeFolderFor(QString(), Home()), Fallback());
  EXPECT_EQ(ModeOf(Fallback()), 0700u);
}

// Anything on the way that the user does not own, or a link, is refused:
// whoever owns it could swap the folder below it.
struct TForeignCase {
  const char* Name;
  const char* Below;  // the folder below the home that is not the user's
  bool Link;
};

void PrintTo(const TForeignCase& c, std::ostream* out) {
  *out << c.Name;
}

class ForeignFallback : public RuntimeFolderTest,
                        public ::testing::WithParamInterface<TForeignCase> {};

TEST_P(ForeignFallback, IsRefusedAndLeftAlone) {
  const TForeignCase& c = GetParam();
  const QString foreign = Home() + QLatin1Char('/') + QLatin1String(c.Below);
  if (c.Link) {
    ASSERT_TRUE(MakeFolder(PathOf("elsewhere"), 0700));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(foreign).path()));
    ASSERT_TRUE(QFile::link(PathOf("elsewhere"), foreign));
  } else {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "only the superuser can give a folder away";
    }
    ASSERT_TRUE(MakeFolder(foreign, 0700));
    ASSERT_TRUE(GiveAway(foreign));
  }
  EXPECT_EQ(PrivateRuntimeFolderFor(QString(), Home()), QString());
  EXPECT_TRUE(QDir(PathOf("elsewhere")).isEmpty()) << "nothing made through the link";
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeFolder, ForeignFallback,
    ::testing::Values(TForeignCase{"RuntimeIsAnotherUsers", ".cache/nxfwloader/runtime", false},
                      TForeignCase{"ItsParentIsAnotherUsers", ".cache/nxfwloader", false},
                      TForeignCase{"RuntimeIsALink", ".cache/nxfwloader/runtime", true},
                      TForeignCase{"CacheIsALink", ".cache", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RuntimeFolderTest, WithoutAHomeThereIsNone) {
  EXPECT_EQ(PrivateRuntimeFolderFor(QString(), PathOf("no-such-home")), QString());
  EXPECT_FALSE(QFileInfo::exists(PathOf("no-such-home")));
  EXPECT_EQ(PrivateRuntimeFolderFor(QString(), QString()), QString());
}

}  // namespace
