// SPDX-License-Identifier: Apache-2.0
#include "core/SingleInstance.h"

#include "tests/core/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>
#include <ctime>

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString LockPath() const { return Folder.filePath(QStringLiteral("nxfwloader.lock")); }
  // Makes the lock file look as if it had been written a day ago.
  void AgeLockFile() const {
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    const utimbuf times{dayAgo, dayAgo};
    ASSERT_EQ(::utime(QFile::encodeName(LockPath()).constData(), &times), 0);
  }

  QTemporaryDir Folder;
};

TEST_F(SingleInstanceTest, SecondCopyFailsWhileFirstRuns) {
  THelperProcess first;
  ASSERT_TRUE(first.Start({QStringLiteral("hold-lock"), LockPath()}, "held"));

  TSingleInstance second(LockPath());
  EXPECT_FALSE(second.Acquire(500));
  EXPECT_EQ(second.Error(), QLockFile::LockFailedError);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(RunHelper({QStringLiteral("try-lock"), LockPath()}), 1);

  first.Finish();
  EXPECT_FALSE(QFileInfo::exists(LockPath()));
  EXPECT_TRUE(second.Acquire(500));
  EXPECT_EQ(RunHelper({QStringLiteral("try-lock"), LockPath()}), 1);
}

// The lock is held for the whole run, so however old its file is, a live
// holder keeps it.
TEST_F(SingleInstanceTest, OldLockOfLiveCopyStillBlocks) {
  THelperProcess first;
  ASSERT_TRUE(first.Start({QStringLiteral("hold-lock"), LockPath()}, "held"));
  AgeLockFile();
  TSingleInstance second(LockPath());
  EXPECT_FALSE(second.Acquire(500));
  EXPECT_EQ(RunHelper({QStringLiteral("try-lock"), LockPath()}), 1);
  EXPECT_TRUE(QFileInfo::exists(LockPath()));
}

// The same where the file system keeps no lock on the file (as some network
// file systems do): only the recorded process id and the age are left to go
// by, and the age must not count.
TEST_F(SingleInstanceTest, OldLockOfLiveCopyBlocksWithoutFileSystemLock) {
  const QString elsewhere = Folder.filePath(QStringLiteral("elsewhere.lock"));
  THelperProcess first;
  ASSERT_TRUE(first.Start({QStringLiteral("hold-lock"), elsewhere}, "held"));
  // The live copy's lock record, in a file that nobody holds open.
  WriteFileBytes(LockPath(), ReadFileBytes(elsewhere));
  AgeLockFile();
  TSingleInstance second(LockPath());
  EXPECT_FALSE(second.Acquire(500));
  EXPECT_TRUE(QFileInfo::exists(LockPath()));

  first.Kill();
  EXPECT_TRUE(second.Acquire(500));
}

TEST_F(SingleInstanceTest, LockOfKilledCopyDoesNotBlock) {
  THelperProcess crashed;
  ASSERT_TRUE(crashed.Start({QStringLiteral("hold-lock"), LockPath()}, "held"));
  crashed.Kill();
  ASSERT_TRUE(QFileInfo::exists(LockPath()));  // left behind

  EXPECT_EQ(RunHelper({QStringLiteral("try-lock"), LockPath()}), 0);
  TSingleInstance next(LockPath());
  EXPECT_TRUE(next.Acquire(500));
  EXPECT_TRUE(next.IsHeld());
}

TEST_F(SingleInstanceTest, OldKilledLockDoesNotBlockEither) {
  THelperProcess crashed;
  ASSERT_TRUE(crashed.Start({QStringLiteral("hold-lock"), LockPath()}, "held"));
  crashed.Kill();
  AgeLockFile();
  TSingleInstance next(LockPath());
  EXPECT_TRUE(next.Acquire(500));
}

// A lock file without readable contents that nobody holds (its writer died
// before writing them, or they never reached the disk) is taken over once it
// is old; a fresh one may belong to a copy that is just starting.
TEST_F(SingleInstanceTest, UnreadableLockFileIsTakenOverOnceOld) {
  for (const QByteArray& contents : {QByteArray(), QByteArray("garbage")}) {
    WriteFileBytes(LockPath(), contents);
    TSingleInstance fresh(LockPath());
    EXPECT_FALSE(fresh.Acquire(0));
    AgeLockFile();
    TSingleInstance old(LockPath());
    EXPECT_TRUE(old.Acquire(0));
    old.Release();
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
  }
}

TEST_F(SingleInstanceTest, OneProcessTwoGuards) {
  TSingleInstance first(LockPath());
  ASSERT_TRUE(first.Acquire(0));
  EXPECT_TRUE(first.Acquire(0));  // already held: stays held
  TSingleInstance second(LockPath());
  EXPECT_FALSE(second.Acquire(0));
  first.Release();
  EXPECT_FALSE(first.IsHeld());
  EXPECT_TRUE(second.Acquire(0));
}

TEST_F(SingleInstanceTest, DefaultLockLivesInTheRuntimeFolder) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Folder.path()));
  const QString path = TSingleInstance::DefaultLockFilePath();
  {
    THelperProcess first;
    ASSERT_TRUE(first.Start({QStringLiteral("hold-lock"), QStringLiteral("-")}, "held"));
    EXPECT_TRUE(QFileInfo::exists(LockPath()));
    EXPECT_EQ(RunHelper({QStringLiteral("try-lock"), QStringLiteral("-")}), 1);
    first.Finish();
  }
  if (saved.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", saved);
  EXPECT_EQ(path, LockPath());
}

}  // namespace
