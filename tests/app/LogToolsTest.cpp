// SPDX-License-Identifier: Apache-2.0
// The log's bench tools in the real window: the time of each line, finding
// a text with Ctrl+F, and emptying the view while the daily file keeps every
// line.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "app/WindowTexts.h"

namespace {

// Runs the main window over a settings folder of its own and feeds it log lines through
// LogDeviceText, as device messages would arrive. The tests then read the result back from the log
// view, by line index, or from the log file in the folder. SetUp gives each test a new window, so
// times, selection and cleared lines do not carry over from one test to the next.
class LogTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the window is made, so that it starts in English; the Ctrl+F test compares a
    // label with the English text.
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    Test = MakeTestWindow(Folder);
    Test->Show();
  }
  TMainForm& Window() { return *Test->Window; }
  TLogView& View() { return *Test->Window->reLog; }

  // Declared before Test, so it is destroyed after it: the window still has its folder while it
  // goes away.
  TTestFolder Folder;
  std::unique_ptr<TTestWindow> Test;
};

TEST_F(LogTools, TimesShowBeforeTheTextWhichStaysAsItWas) {
  Window().LogDeviceText(ltNormal, 5, "timed");
  // Taken from the end, so lines logged during start-up do not matter.
  const int line = View().LineCount() - 1;
  EXPECT_FALSE(View().ShowsTimes());
  EXPECT_EQ(View().ShownText(line), View().LineText(line));
  const int rangeBefore = View().horizontalScrollBar()->maximum();

  View().SetShowTimes(true);
  // Eight characters of time, two spaces, then the captured rest, which must equal the stored
  // line.
  const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (.*)$"));
  const auto match = timed.match(View().ShownText(line));
  ASSERT_TRUE(match.hasMatch()) << View().ShownText(line).toStdString();
  EXPECT_EQ(match.captured(1), View().LineText(line));
  EXPECT_TRUE(View().LineText(line).endsWith(QStringLiteral("timed")));
  // The texts copied are the lines', without their times.
  View().selectAll();
  EXPECT_FALSE(View().SelectedText().contains(timed));
  EXPECT_GE(View().horizontalScrollBar()->maximum(), rangeBefore);
}

TEST_F(LogTools, CtrlFFindsTheNextLineHoldingTheTextAndGoesRoundAtTheEnd) {
  for (int i = 0; i < 60; ++i) {
    Window().LogDeviceText(ltNormal, 7, i % 20 == 3 ? "Needle here" : "hay");
  }
  View().setFocus();
  QTest::keyClick(&View(), Qt::Key_F, Qt::ControlModifier);
  QLineEdit* box = View().FindBox();
  ASSERT_TRUE(box->isVisible());
  ASSERT_TRUE(box->hasFocus());
  EXPECT_EQ(box->accessibleName(), QString::fromUtf8(MessageText(LanguageEnglish, MsgLogFind)));

  QTest::keyClicks(box, QStringLiteral("needle"));
  std::vector<int> found;
  // One Return more than there are matches, so the fourth has to wrap to the first.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(box, Qt::Key_Return);
    found.push_back(View().SelectionFirst());
    // Stops here on a negative index, before it is used to fetch a line.
    ASSERT_GE(found.back(), 0);
    EXPECT_TRUE(View().LineText(found.back()).contains(QStringLiteral("Needle")));
    EXPECT_FALSE(View().LineRect(found.back()).isNull());
    EXPECT_TRUE(View().viewport()->rect().contains(View().LineRect(found.back())))
        << "the line found is in view";
  }
  EXPECT_LT(found[0], found[1]);
  EXPECT_LT(found[1], found[2]);
  EXPECT_EQ(found[3], found[0]) << "from the top again after the last";
  EXPECT_EQ(View().FindNext(QStringLiteral("no such text")), -1);

  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(View().hasFocus());
}

TEST_F(LogTools, ClearingTheViewKeepsTheDailyFileWhole) {
  // Ticked before the first line is logged, or "before clearing" would not reach the file.
  Window().cbWritelogToFile->setChecked(true);
  Window().LogDeviceText(ltNormal, 9, "before clearing");
  View().ClearView();
  EXPECT_EQ(View().LineCount(), 0);
  EXPECT_EQ(View().RowCount(), 0);
  Window().LogDeviceText(ltError, 9, "after clearing");
  ASSERT_EQ(View().LineCount(), 1);
  EXPECT_TRUE(View().LineText(0).endsWith(QStringLiteral("after clearing")));
  EXPECT_EQ(View().LineTone(0), ltError);
  Window().cbWritelogToFile->setChecked(false);

  const QDir logs(Folder.File(QStringLiteral("Logs")));
  const QStringList files = logs.entryList(QDir::Files);
  // Clearing must not split the log: both lines are looked for in one file.
  ASSERT_EQ(files.size(), 1);
  QFile file(logs.filePath(files.front()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll().mid(2);
  // UTF-16 units take two bytes each, so the byte count is halved: 40 bytes give 20 units.
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  EXPECT_TRUE(text.contains(QStringLiteral("before clearing")));
  EXPECT_TRUE(text.contains(QStringLiteral("after clearing")));
}

}  // namespace
