// The event log of the real window: the view's lines and colours, and the
// daily log file's exact bytes.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>

#include "AppTestSupport.h"
#include "app/EventLog.h"

namespace {

const QColor Black(0, 0, 0);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);

class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    Test = MakeTestWindow(Folder);
    Test->Show();
    First = LogLines(*Test->Window).size();
  }
  TMainForm& Window() { return *Test->Window; }
  QStringList NewLines() { return LogLines(Window()).mid(First); }
  QColor NewLineColour(int i) { return LogLineColour(Window(), First + i); }

  TTestFolder Folder;
  std::unique_ptr<TTestWindow> Test;
  int First = 0;
};

TEST_F(EventLog, LinesCarryTheDeviceColumnAndTheToneColour) {
  TMainForm& w = Window();
  w.LogDeviceText(ltNormal, 0, "x");
  w.LogDeviceText(ltNormal, -1, "minus one");
  w.LogDeviceText(ltSuccess, 123, "done");
  w.LogFormat(ltError, 0);
  w.LogDeviceFormat(ltNormal, 42, 62, 1500, 3, 16);
  w.LogDeviceText(static_cast<LogTone>(7), "odd tone");
  w.LogFormat(ltNormal, "%s and %d%%", std::string("text"), 5);

  const QStringList expected = {
      QStringLiteral("Device -------\tx"),
      QStringLiteral("Device      -1\tminus one"),
      QStringLiteral("Device     123\tdone"),
      QStringLiteral("Device -------\tFTDI device driver is not installed"),
      QStringLiteral("Device      42\t(  1500)\tPart 3 of 16"),
      QStringLiteral("Device -------\todd tone"),
      QStringLiteral("Device -------\ttext and 5%"),
  };
  EXPECT_EQ(NewLines(), expected);
  const QColor colours[] = {Black, Black, Green, Red, Black, Black, Black};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(NewLineColour(i), colours[i]) << i;
  }
}

TEST_F(EventLog, TextIsShownExactlyAsItIs) {
  const std::string texts[] = {"<b>bold?</b> &amp; 100% %s %d", "tab\there", "  blanks  "};
  for (const std::string& text : texts) {
    Window().LogDeviceText(ltNormal, text);
  }
  const QStringList lines = NewLines();
  ASSERT_EQ(lines.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i], NoDeviceLine(texts[i]));
  }
}

TEST_F(EventLog, ViewIsNeverTrimmedAndFollowsItsEnd) {
  TMainForm& w = Window();
  for (int i = 0; i < 3000; ++i) {
    w.LogDeviceText(ltNormal, std::to_string(i));
  }
  EXPECT_EQ(NewLines().size(), 3000);
  EXPECT_EQ(NewLines().front(), NoDeviceLine("0"));
  QScrollBar* bar = w.reLog->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());

  // Scrolled up by the user: one line further down per new line.
  bar->setValue(10);
  w.LogDeviceText(ltNormal, "one more");
  EXPECT_EQ(bar->value(), 11);
}

TEST_F(EventLog, NewLinesKeepTheUsersSelection) {
  TMainForm& w = Window();
  w.LogDeviceText(ltNormal, "select me");
  QTextCursor cursor = w.reLog->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  w.reLog->setTextCursor(cursor);
  const QString selected = w.reLog->textCursor().selectedText();
  w.LogDeviceText(ltError, "another");
  EXPECT_EQ(w.reLog->textCursor().selectionStart(), 2);
  EXPECT_EQ(w.reLog->textCursor().selectionEnd(), 8);
  EXPECT_EQ(w.reLog->textCursor().selectedText(), selected);
}

QByteArray Utf16(const QString& text) {
  QByteArray bytes;
  for (QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

// One record of the file: the time stamp's bytes are checked for their shape
// and then replaced by a fixed text, so the rest can be compared exactly.
QString Decode(const QByteArray& bytes) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

TEST_F(EventLog, FileGetsEveryLineWhileTheBoxIsChecked) {
  TMainForm& w = Window();
  const QString logs = Folder.File(QStringLiteral("Logs"));
  w.LogDeviceText(ltNormal, "before");  // unchecked: not written, now or later
  EXPECT_FALSE(QDir(logs).exists());

  w.cbWritelogToFile->setChecked(true);
  const QString dayBefore = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  w.LogDeviceText(ltNormal, "first\tline");
  w.LogDeviceText(ltError, 77, "Ошибка");
  const QString dayAfter = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  ASSERT_EQ(dayBefore, dayAfter) << "the day changed during the test";
  w.cbWritelogToFile->setChecked(false);
  w.LogDeviceText(ltNormal, "after");

  const QStringList files = QDir(logs).entryList(QDir::Files);
  ASSERT_EQ(files, QStringList{dayBefore + QStringLiteral(".log")});
  QFile file(QDir(logs).filePath(files.front()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 2);
  EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
  ASSERT_EQ(bytes.size() % 2, 0);

  const QString text = Decode(bytes.mid(2));
  EXPECT_EQ(text.count(QChar(0xFEFF)), 0) << "a second byte-order mark";
  const QRegularExpression stamp(QStringLiteral(
      "^\\[(\\d{2})\\.(\\d{2})\\.(\\d{4}) (\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})\\]\\t"));
  const QStringList records = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(records.size(), 3) << text.toStdString();
  EXPECT_EQ(records[2], QString());  // the last record ends in CR LF too
  const QString bodies[] = {QStringLiteral("Device -------\tfirst\tline"),
                            QStringLiteral("Device      77\tОшибка")};
  for (int i = 0; i < 2; ++i) {
    const auto match = stamp.match(records[i]);
    ASSERT_TRUE(match.hasMatch()) << records[i].toStdString();
    EXPECT_EQ(match.captured(3) + match.captured(2) + match.captured(1), dayBefore);
    EXPECT_EQ(records[i].mid(match.capturedLength()), bodies[i]);
  }
  // Byte-exact for the second record's body: UTF-16LE, two bytes a character.
  EXPECT_TRUE(bytes.endsWith(Utf16(bodies[1] + QStringLiteral("\r\n"))));
}

TEST_F(EventLog, AFileThatCannotBeMadeLosesOnlyTheFileLine) {
  // "Logs" is a file here, so the folder cannot be made.
  QFile blocker(Folder.File(QStringLiteral("Logs")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Window().cbWritelogToFile->setChecked(true);
  Window().LogDeviceText(ltNormal, "still shown");
  EXPECT_EQ(NewLines(), QStringList{NoDeviceLine("still shown")});
  EXPECT_EQ(QFileInfo(Folder.File(QStringLiteral("Logs"))).size(), 0);
}

}  // namespace
