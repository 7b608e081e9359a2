// SPDX-License-Identifier: Apache-2.0
#include "core/LogFile.h"

#include "tests/core/FifoTrap.h"
#include "tests/core/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Utf16Le(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

QDateTime Local(int year, int month, int day, int hour, int minute, int second, int ms) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

TEST(LogFileTimestampTest, HasTheFixedShape) {
  const struct {
    QDateTime Time;
    const char* Text;
  } cases[] = {
      {Local(2019, 4, 8, 7, 5, 3, 9), "08.04.2019 07:05:03.009"},
      {Local(2019, 12, 31, 23, 59, 59, 999), "31.12.2019 23:59:59.999"},
      {Local(2024, 2, 29, 13, 0, 0, 0), "29.02.2024 13:00:00.000"},
      {Local(987, 1, 1, 0, 0, 0, 50), "01.01.0987 00:00:00.050"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogFileTimestamp(c.Time), QLatin1String(c.Text));
  const QRegularExpression shape(
      QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
  EXPECT_TRUE(shape.match(LogFileTimestamp(QDateTime::currentDateTime())).hasMatch());
  EXPECT_EQ(LogFileName(Local(2019, 4, 8, 23, 59, 0, 0)), QStringLiteral("20190408.log"));
}

mode_t ModeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class LogFileTest : public ::testing::Test {
 protected:
  // A folder that does not exist yet, two levels down.
  QString LogsFolder() const { return Folder.filePath(QStringLiteral("exe/Logs")); }
  QString FileOf(const char* name) const {
    return QDir(LogsFolder()).filePath(QLatin1String(name));
  }
  static QByteArray Entry(const char* stamp, const QString& line) {
    return Utf16Le(QLatin1Char('[') + QLatin1String(stamp) + QLatin1String("]\t") + line +
                   QLatin1String("\r\n"));
  }

  QTemporaryDir Folder;
  const QDateTime Morning = Local(2019, 4, 8, 7, 5, 3, 9);
  const QDateTime Noon = Local(2019, 4, 8, 12, 0, 0, 120);
  const QDateTime NextDay = Local(2019, 4, 9, 0, 0, 0, 1);
};

TEST_F(LogFileTest, FirstLineCreatesFileWithMarkLaterLinesAppend) {
  const QString first = QStringLiteral("Device -------\tFirmware file: C:\\fw\\100%.eraw");
  const QString second = QStringLiteral("Device  123456\tОбновление\tзавершено 😀");
  AppendLogFileLine(LogsFolder(), first, Morning);
  const QByteArray afterFirst = ReadFileBytes(FileOf("20190408.log"));
  EXPECT_EQ(afterFirst, QByteArray("\xFF\xFE") + Entry("08.04.2019 07:05:03.009", first));

  AppendLogFileLine(LogsFolder(), second, Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            afterFirst + Entry("08.04.2019 12:00:00.120", second));
}

// A device's serial, a server's station name or a process's name inside a
// line: a line end in it does not start a forged line of its own, and a
// right-to-left mark does not turn the line around.
TEST_F(LogFileTest, TextsInALineCannotStartOrTurnALine) {
  const QString forged = QStringLiteral(
                             "Device 7\tserial 12\r\n[08.04.2019 07:05:04.000]\t"
                             "Firmware update successfully completed ") +
                         QChar(0x202E) + QStringLiteral("KO") + QChar(0x2028) +
                         QStringLiteral("C:\\fw");
  AppendLogFileLine(LogsFolder(), forged, Morning);
  const QByteArray bytes = ReadFileBytes(FileOf("20190408.log"));
  EXPECT_EQ(bytes, QByteArray("\xFF\xFE") +
                       Entry("08.04.2019 07:05:03.009",
                             QStringLiteral("Device 7\tserial 12\\x0d\\x0a[08.04.2019 "
                                            "07:05:04.000]\tFirmware update successfully "
                                            "completed \\u202eKO\\u2028C:\\fw")));
}

TEST_F(LogFileTest, NewDayStartsNewFile) {
  AppendLogFileLine(LogsFolder(), QStringLiteral("a"), Noon);
  AppendLogFileLine(LogsFolder(), QStringLiteral("b"), NextDay);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            QByteArray("\xFF\xFE") + Entry("08.04.2019 12:00:00.120", QStringLiteral("a")));
  EXPECT_EQ(ReadFileBytes(FileOf("20190409.log")),
            QByteArray("\xFF\xFE") + Entry("09.04.2019 00:00:00.001", QStringLiteral("b")));
}

TEST_F(LogFileTest, ExistingFileGetsNoMark) {
  ASSERT_TRUE(QDir().mkpath(LogsFolder()));
  const QByteArray before("\xFF\xFE[\0", 4);
  WriteFileBytes(FileOf("20190408.log"), before);
  AppendLogFileLine(LogsFolder(), QStringLiteral("x"), Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            before + Entry("08.04.2019 12:00:00.120", QStringLiteral("x")));
}

// An empty file is one whose creator has not written yet: the mark goes in
// with the first line written under the lock.
TEST_F(LogFileTest, EmptyFileGetsTheMark) {
  ASSERT_TRUE(QDir().mkpath(LogsFolder()));
  WriteFileBytes(FileOf("20190408.log"), QByteArray());
  AppendLogFileLine(LogsFolder(), QStringLiteral("x"), Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            QByteArray("\xFF\xFE") + Entry("08.04.2019 12:00:00.120", QStringLiteral("x")));
}

TEST_F(LogFileTest, LineIsDroppedWhileAnotherProcessWrites) {
  AppendLogFileLine(LogsFolder(), QStringLiteral("one"), Morning);
  const QByteArray before = ReadFileBytes(FileOf("20190408.log"));
  {
    THelperProcess writer;
    ASSERT_TRUE(writer.Start({QStringLiteral("lock-log"), FileOf("20190408.log")}, "locked"));
    AppendLogFileLine(LogsFolder(), QStringLiteral("dropped"), Noon);
    EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")), before);
    writer.Finish();
  }
  AppendLogFileLine(LogsFolder(), QStringLiteral("three"), Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            before + Entry("08.04.2019 12:00:00.120", QStringLiteral("three")));
}

TEST_F(LogFileTest, LineIsDroppedWhileAnotherDescriptorHoldsTheLock) {
  ASSERT_TRUE(QDir().mkpath(LogsFolder()));
  const QByteArray path = QFile::encodeName(FileOf("20190408.log"));
  const int holder = ::open(path.constData(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  AppendLogFileLine(LogsFolder(), QStringLiteral("dropped"), Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")), QByteArray());
  ::close(holder);
  AppendLogFileLine(LogsFolder(), QStringLiteral("kept"), Noon);
  EXPECT_EQ(ReadFileBytes(FileOf("20190408.log")),
            QByteArray("\xFF\xFE") + Entry("08.04.2019 12:00:00.120", QStringLiteral("kept")));
}

TEST_F(LogFileTest, FailuresAreSilent) {
  // The folder's place is taken by a file: nothing can be created below it.
  ASSERT_TRUE(QDir().mkpath(Folder.filePath(QStringLiteral("exe"))));
  WriteFileBytes(LogsFolder(), "a file, not a folder");
  AppendLogFileLine(LogsFolder(), QStringLiteral("x"), Noon);
  EXPECT_EQ(ReadFileBytes(LogsFolder()), QByteArray("a file, not a folder"));
  // The day's file name is taken by a folder.
  const QString other = Folder.filePath(QStringLiteral("other"));
  ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/20190408.log")));
  AppendLogFileLine(other, QStringLiteral("x"), Noon);
  EXPECT_TRUE(QFileInfo(other + QStringLiteral("/20190408.log")).isDir());
}

// A day's file name taken by a FIFO is skipped, never waited on (no reader)
// nor written into (a reader present); the next day's file is written as usual.
TEST_F(LogFileTest, AFifoInPlaceOfTheDaysFileIsSkipped) {
  ASSERT_TRUE(QDir().mkpath(LogsFolder()));
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "with reader" : "without reader");
    const QString day = FileOf("20190408.log");
    QFile::remove(day);
    TFifoTrap fifo(day);
    ASSERT_TRUE(fifo.Made());
    if (held) {
      ASSERT_TRUE(fifo.HoldOpen());
    }
    const bool returned = fifo.ReturnsByItself(
        [&] { AppendLogFileLine(LogsFolder(), QStringLiteral("skipped"), Noon); });
    EXPECT_TRUE(returned) << "waited on the FIFO";
    EXPECT_TRUE(fifo.Drain().isEmpty());
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(day).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
  }
  AppendLogFileLine(LogsFolder(), QStringLiteral("b"), NextDay);
  EXPECT_EQ(ReadFileBytes(FileOf("20190409.log")),
            QByteArray("\xFF\xFE") + Entry("09.04.2019 00:00:00.001", QStringLiteral("b")));
}

// A link in the day's file's place, or in the folder's, is not followed:
// someone could have put it there to have the lines written elsewhere.
TEST_F(LogFileTest, ALinkIsNotWrittenThrough) {
  const QString target = Folder.filePath(QStringLiteral("elsewhere.log"));
  WriteFileBytes(target, QByteArray("\xFF\xFE", 2));
  ASSERT_TRUE(QDir().mkpath(LogsFolder()));
  ASSERT_TRUE(QFile::link(target, FileOf("20190408.log")));
  AppendLogFileLine(LogsFolder(), QStringLiteral("x"), Noon);
  EXPECT_EQ(ReadFileBytes(target), QByteArray("\xFF\xFE", 2));
  EXPECT_TRUE(QFileInfo(FileOf("20190408.log")).isSymLink());

  const QString elsewhere = Folder.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString linkedFolder = Folder.filePath(QStringLiteral("LinkedLogs"));
  ASSERT_TRUE(QFile::link(elsewhere, linkedFolder));
  AppendLogFileLine(linkedFolder, QStringLiteral("x"), Noon);
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

// The lines may name devices and servers: a new folder is owner-only, a new
// day's file readable by its owner only, and one that an earlier version left
// readable to others is narrowed.
TEST_F(LogFileTest, FilesAndFoldersItMakesAreTheOwnersOnly) {
  const mode_t saved = ::umask(022);
  AppendLogFileLine(LogsFolder(), QStringLiteral("x"), Noon);
  EXPECT_EQ(ModeOf(LogsFolder()), 0700u);
  EXPECT_EQ(ModeOf(Folder.filePath(QStringLiteral("exe"))), 0700u);
  EXPECT_EQ(ModeOf(FileOf("20190408.log")), 0600u);

  WriteFileBytes(FileOf("20190409.log"), QByteArray("\xFF\xFE", 2));
  ASSERT_EQ(::chmod(QFile::encodeName(FileOf("20190409.log")).constData(), 0644), 0);
  AppendLogFileLine(LogsFolder(), QStringLiteral("y"), NextDay);
  EXPECT_EQ(ModeOf(FileOf("20190409.log")), 0600u);
  ::umask(saved);
}

}  // namespace
