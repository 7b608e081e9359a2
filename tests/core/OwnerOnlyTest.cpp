// SPDX-License-Identifier: Apache-2.0
#include "core/OwnerOnly.h"
#include "core/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Whether another process finds the first byte of `path` write-locked.
bool LockedForOthers(const QString& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::_exit(locked ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that a database holds open with POSIX locks is narrowed and looked
// at by name while it stays open: the locks stay this process's (closing any
// ordinary descriptor of the file would drop them all).
TEST(OwnerOnly, NarrowingAndCheckingByNameKeepTheProcesssLocks) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("held.sqlite"));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0644), 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  ASSERT_TRUE(LockedForOthers(path));

  EXPECT_TRUE(KeepToOwner(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_TRUE(RegularFileOrNothing(path));
  EXPECT_TRUE(LockedForOthers(path)) << "the lock went with a descriptor closed by name";
  ::close(fd);
}

// By name, a link is never followed and what is not a regular file is left.
TEST(OwnerOnly, ByNameALinkOrAFifoIsLeftAsItIs) {
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("target"));
  const QString link = folder.filePath(QStringLiteral("link"));
  const QString fifo = folder.filePath(QStringLiteral("fifo"));
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
  ASSERT_TRUE(QFile::link(target, link));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  EXPECT_TRUE(KeepToOwner(link));
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_TRUE(KeepToOwner(fifo));
  EXPECT_EQ(ModeOf(fifo), 0644u);
  EXPECT_TRUE(KeepToOwner(folder.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(RegularFileOrNothing(link));
  EXPECT_FALSE(RegularFileOrNothing(fifo));
  EXPECT_TRUE(RegularFileOrNothing(folder.filePath(QStringLiteral("missing"))));
  EXPECT_TRUE(RegularFileOrNothing(target));
}

}  // namespace
