// SPDX-License-Identifier: Apache-2.0
#include "core/RegularFile.h"

#include "tests/core/FifoTrap.h"
#include "tests/core/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using TAccess = TRegularFile::TAccess;
using TLinks = TRegularFile::TLinks;

// Checks how TRegularFile opens paths in a fresh temporary folder: what it refuses, which
// descriptor flags it leaves, when it follows a link and when it creates a file. Each test builds
// its files through PathOf, opens them for reading and for appending, then looks at the folder
// again to see that nothing else changed. Opens that could block on a FIFO run inside a TFifoTrap,
// which tells whether they returned by themselves.
class RegularFileTest : public ::testing::Test {
 protected:
  QString PathOf(const char* name) const { return Folder.filePath(QLatin1String(name)); }

  QTemporaryDir Folder;
};

// Whatever is not a regular file is refused without waiting on it, for
// reading and for appending alike, and is left as it was.
TEST_F(RegularFileTest, AnythingButARegularFileIsRefusedPromptly) {
  TFifoTrap fifo(PathOf("fifo"));
  TFifoTrap heldFifo(PathOf("held-fifo"));
  ASSERT_TRUE(fifo.Made());
  ASSERT_TRUE(heldFifo.Made());
  // With a reader and a writer present, opening a FIFO succeeds at once, so here a refusal has to
  // come from the file's type and not from a failed open.
  ASSERT_TRUE(heldFifo.HoldOpen());
  ASSERT_TRUE(QFile::link(fifo.Path(), PathOf("link-to-fifo")));
  ASSERT_TRUE(QDir().mkpath(PathOf("folder")));

  const struct {
    const char* Name;
    QString Path;
    // The folder and the device have no FIFO of their own; they borrow the first trap just to run
    // the same check.
    TFifoTrap* Trap;  // the FIFO the open could wait on
  } cases[] = {
      {"FIFO without other end", fifo.Path(), &fifo},
      {"FIFO with writer and reader", heldFifo.Path(), &heldFifo},
      {"link to a FIFO", PathOf("link-to-fifo"), &fifo},
      {"folder", PathOf("folder"), &fifo},
      {"character device", QStringLiteral("/dev/null"), &fifo},
  };
  for (const auto& c : cases) {
    for (const TAccess access : {TAccess::Read, TAccess::Append}) {
      SCOPED_TRACE(std::string(c.Name) + (access == TAccess::Read ? ", read" : ", append"));
      // Both start as true, the opposite of what is expected, so the checks below fail if the
      // lambda never assigns them.
      bool open = true;
      bool missing = true;
      const bool returned = c.Trap->ReturnsByItself([&] {
        // Followed, so that the link leads to the FIFO.
        const TRegularFile file(c.Path, access, TLinks::Follow);
        open = file.IsOpen();
        missing = file.Missing();
        QFile attached;
        EXPECT_FALSE(file.Attach(attached, QIODevice::ReadOnly));
      });
      EXPECT_TRUE(returned) << "waited on the FIFO";
      EXPECT_FALSE(open);
      EXPECT_FALSE(missing);
    }
  }
  // A FIFO that was opened for appending and written to would still hold the bytes, since its ends
  // are kept open.
  EXPECT_TRUE(heldFifo.Drain().isEmpty()) << "something was written into the FIFO";
  EXPECT_TRUE(QFileInfo(PathOf("folder")).isDir());
  struct stat status {};
  // lstat does not open the file, so this look at the FIFO cannot block.
  ASSERT_EQ(::lstat(QFile::encodeName(fifo.Path()).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(RegularFileTest, RegularFilesOpenBlockingAndClosedOnExec) {
  WriteFileBytes(PathOf("file"), "contents");
  ASSERT_TRUE(QFile::link(PathOf("file"), PathOf("link")));
  // Grows with each append, because both cases reach the same file: the first reads "contents" and
  // adds a "+", the second reads "contents+" through the link, and the file ends as "contents++".
  QByteArray expected("contents");
  const struct {
    const char* Name;
    TLinks Links;
  } cases[] = {{"file", TLinks::Refuse}, {"link", TLinks::Follow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      const TRegularFile file(PathOf(c.Name), TAccess::Read, c.Links);
      ASSERT_TRUE(file.IsOpen());
      const int status = ::fcntl(file.Fd(), F_GETFL);
      EXPECT_EQ(status & O_NONBLOCK, 0);
      EXPECT_EQ(status & O_ACCMODE, O_RDONLY);
      // Close-on-exec is a descriptor flag, read with F_GETFD; the status flags from F_GETFL do
      // not include it.
      EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
      QFile attached;
      ASSERT_TRUE(file.Attach(attached, QIODevice::ReadOnly));
      EXPECT_EQ(attached.size(), expected.size());
      EXPECT_EQ(attached.readAll(), expected);
    }
    {
      const TRegularFile file(PathOf(c.Name), TAccess::Append, c.Links);
      ASSERT_TRUE(file.IsOpen());
      const int status = ::fcntl(file.Fd(), F_GETFL);
      EXPECT_EQ(status & O_NONBLOCK, 0);
      EXPECT_NE(status & O_APPEND, 0);
      EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
      ASSERT_EQ(::write(file.Fd(), "+", 1), 1);
      expected += '+';
    }
  }
  EXPECT_EQ(ReadFileBytes(PathOf("file")), expected);
  EXPECT_TRUE(QFileInfo(PathOf("link")).isSymLink());
}

// Unless asked to follow it, a link is not opened, for reading or appending,
// and it does not count as missing: its target stays as it was.
TEST_F(RegularFileTest, ALinkIsRefusedUnlessFollowed) {
  WriteFileBytes(PathOf("file"), "contents");
  ASSERT_TRUE(QFile::link(PathOf("file"), PathOf("link")));
  // Appending creates a missing file, so following this link would make "absent"; the last check
  // of the test shows that it was not made.
  ASSERT_TRUE(QFile::link(PathOf("absent"), PathOf("dangling")));
  for (const char* name : {"link", "dangling"}) {
    for (const TAccess access : {TAccess::Read, TAccess::Append}) {
      SCOPED_TRACE(name);
      // No link mode is passed: refusing links has to be the default.
      const TRegularFile file(PathOf(name), access);
      EXPECT_FALSE(file.IsOpen());
      EXPECT_FALSE(file.Missing());
    }
  }
  EXPECT_EQ(ReadFileBytes(PathOf("file")), QByteArray("contents"));
  EXPECT_FALSE(QFileInfo::exists(PathOf("absent")));
}

TEST_F(RegularFileTest, AMissingFileIsToldApartAndMadeOnlyForAppending) {
  // The second name lacks its folder too, which must also count as missing and not as some other
  // failure.
  for (const char* name : {"absent", "no-such-folder/absent"}) {
    SCOPED_TRACE(name);
    const TRegularFile reader(PathOf(name), TAccess::Read);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.Missing());
    EXPECT_FALSE(QFileInfo::exists(PathOf(name)));
  }
  {
    // The file is empty afterwards because opening for appending creates it and nothing is
    // written; the scope closes it before it is examined.
    const TRegularFile appender(PathOf("absent"), TAccess::Append);
    EXPECT_TRUE(appender.IsOpen());
    EXPECT_FALSE(appender.Missing());
  }
  EXPECT_TRUE(QFileInfo(PathOf("absent")).isFile());
  EXPECT_EQ(ReadFileBytes(PathOf("absent")), QByteArray());
}

}  // namespace
