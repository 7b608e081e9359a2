// SPDX-License-Identifier: Apache-2.0
// The event log of the real window: the view's lines and colours, and the
// daily log file's exact bytes.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "app/LogLines.h"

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

  // Scrolled up by the user: the view stays where they put it.
  bar->setValue(10);
  w.LogDeviceText(ltNormal, "one more");
  EXPECT_EQ(bar->value(), 10);
}

// The newest line, whole inside the view.
bool NewestLineWhole(const TLogView& view) {
  const QRect line = view.LineRect(view.LineCount() - 1);
  return line.top() >= 0 && line.bottom() < view.viewport()->height();
}

// While the user has not scrolled up, the newest line stays whole in view:
// when a wide line brings the horizontal scroll bar, when the view grows
// shorter, and as lines come. Once they scroll up the view stays there, and
// End or the "newest" button brings them back to the end.
TEST_F(EventLog, NewestLineStaysInViewUntilTheUserScrollsUp) {
  TMainForm& w = Window();
  TLogView& view = *w.reLog;
  for (int i = 0; i < 200; ++i) {
    w.LogDeviceText(ltNormal, std::to_string(i));
  }
  ProcessEvents();
  ASSERT_TRUE(NewestLineWhole(view));
  EXPECT_FALSE(view.NewestButton()->isVisible());

  w.LogDeviceText(ltNormal, std::string(400, 'W'));
  ProcessEvents();
  ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(NewestLineWhole(view)) << "under the horizontal scroll bar";
  w.LogDeviceText(ltNormal, "after the wide line");
  ProcessEvents();
  EXPECT_TRUE(NewestLineWhole(view));

  for (const int height : {360, 300, 260}) {
    w.resize(w.width(), height);
    ProcessEvents();
    EXPECT_TRUE(NewestLineWhole(view)) << "window " << height << " high";
  }

  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(bar->maximum() - 40);
  const int placed = bar->value();
  ProcessEvents();
  EXPECT_TRUE(view.NewestButton()->isVisible());
  w.LogDeviceText(ltNormal, "while scrolled up");
  w.resize(w.width(), 456);
  ProcessEvents();
  EXPECT_EQ(bar->value(), placed);
  EXPECT_FALSE(NewestLineWhole(view));

  QTest::keyClick(&view, Qt::Key_End);
  ProcessEvents();
  EXPECT_TRUE(NewestLineWhole(view));
  EXPECT_FALSE(view.NewestButton()->isVisible());

  bar->setValue(0);
  ProcessEvents();
  ASSERT_TRUE(view.NewestButton()->isVisible());
  EXPECT_EQ(view.NewestButton()->text().toStdString(), MessageText(LanguageEnglish, 105));
  // The button sits in the view's corner, clear of its scroll bars.
  EXPECT_TRUE(view.viewport()->geometry().contains(view.NewestButton()->geometry()));
  QTest::mouseClick(view.NewestButton(), Qt::LeftButton);
  ProcessEvents();
  EXPECT_TRUE(NewestLineWhole(view));
  w.LogDeviceText(ltNormal, "following again");
  ProcessEvents();
  EXPECT_TRUE(NewestLineWhole(view));
}

// Where the pointer goes to point at a line of the log.
QPoint PointAt(const TLogView& view, int line) {
  return view.LineRect(line).center();
}

struct TSelectionCase {
  const char* Name;
  // Selects with mouse or keys among ten lines in view, numbered from `base`.
  void (*Select)(TLogView& view, int base);
  int First;  // the lines expected selected, counted from `base`
  int Last;
};

void Click(TLogView& view, int line, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, PointAt(view, line));
}

const TSelectionCase SelectionCases[] = {
    {"click", [](TLogView& v, int base) { Click(v, base + 7); }, 7, 7},
    {"shiftclick",
     [](TLogView& v, int base) {
       Click(v, base + 7);
       Click(v, base + 5, Qt::ShiftModifier);
     },
     5, 7},
    {"drag",
     [](TLogView& v, int base) {
       QTest::mousePress(v.viewport(), Qt::LeftButton, {}, PointAt(v, base + 6));
       const QPoint to = PointAt(v, base + 8);
       QMouseEvent move(QEvent::MouseMove, to, v.viewport()->mapToGlobal(to), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
       QCoreApplication::sendEvent(v.viewport(), &move);
       QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, to);
     },
     6, 8},
    {"shiftarrows",
     [](TLogView& v, int base) {
       Click(v, base + 7);
       QTest::keyClick(&v, Qt::Key_Up, Qt::ShiftModifier);
       QTest::keyClick(&v, Qt::Key_Up, Qt::ShiftModifier);
       QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
     },
     6, 7},
    {"arrowthenshiftend",
     [](TLogView& v, int base) {
       Click(v, base + 3);
       QTest::keyClick(&v, Qt::Key_Up);
       QTest::keyClick(&v, Qt::Key_End, Qt::ShiftModifier);
     },
     2, 9},
};

class LogSelection : public EventLog, public ::testing::WithParamInterface<TSelectionCase> {};

// Whole lines are selected and copied as plain text, tabs and all; new lines
// leave the selection alone.
TEST_P(LogSelection, SelectsWholeLinesAndCopiesThem) {
  TMainForm& w = Window();
  TLogView& view = *w.reLog;
  for (int i = 0; i < 10; ++i) {
    w.LogDeviceText(i % 2 == 0 ? ltNormal : ltError, i, "line\t" + std::to_string(i));
  }
  ProcessEvents();
  const TSelectionCase& c = GetParam();
  c.Select(view, First);
  ASSERT_EQ(view.SelectionFirst(), First + c.First);
  ASSERT_EQ(view.SelectionLast(), First + c.Last);
  const QStringList expected = NewLines().mid(c.First, c.Last - c.First + 1);

  w.LogDeviceText(ltSuccess, 0, "while selected");
  EXPECT_EQ(view.SelectionFirst(), First + c.First);
  EXPECT_EQ(view.SelectionLast(), First + c.Last);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(Gestures, LogSelection, ::testing::ValuesIn(SelectionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EventLog, SelectAllCopiesTheWholeLog) {
  TMainForm& w = Window();
  w.LogDeviceText(ltError, 3, "last\tone");
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(w.reLog, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w.reLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), LogLines(w).join(QLatin1Char('\n')));
}

TEST_F(EventLog, TypingChangesNothing) {
  TMainForm& w = Window();
  w.LogDeviceText(ltNormal, "kept");
  const QStringList lines = LogLines(w);
  w.reLog->setFocus();
  QTest::keyClicks(w.reLog, QStringLiteral("typed"));
  QTest::keyClick(w.reLog, Qt::Key_Return);
  QTest::keyClick(w.reLog, Qt::Key_Delete);
  QTest::keyClick(w.reLog, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(LogLines(w), lines);
}

// A line break or a right-to-left mark inside a text (a device's, a
// server's) shows escaped in its own line: no text starts a line of its own
// or turns one around, in the view as in the file.
TEST_F(EventLog, ALineBreakInATextShowsEscapedInItsLine) {
  Window().LogDeviceText(ltError, 9, "first\r\nsecond \u202eKO");
  EXPECT_EQ(NewLines(), (QStringList{QStringLiteral("Device       9\tfirst\\x0d\\x0asecond "
                                                    "\\u202eKO")}));
  EXPECT_EQ(NewLineColour(0), Red);
}

// The colour of a line is chosen when it is painted: what the screen shows.
TEST_F(EventLog, LinesArePaintedInTheirTonesColour) {
  TMainForm& w = Window();
  TLogView& view = *w.reLog;
  w.LogDeviceText(ltNormal, "MMMMMMMM normal");
  w.LogDeviceText(ltError, "MMMMMMMM error");
  w.LogDeviceText(ltSuccess, "MMMMMMMM success");
  ProcessEvents();
  const QImage image = view.viewport()->grab().toImage();
  const auto strongest = [&](int line) {
    // The most saturated ink of the line's band, as red, green and blue.
    QColor ink(255, 255, 255);
    const QRect band = view.LineRect(line).intersected(image.rect());
    for (int y = band.top(); y <= band.bottom(); ++y) {
      for (int x = band.left(); x <= band.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() < ink.red() + ink.green() + ink.blue()) {
          ink = c;
        }
      }
    }
    return ink;
  };
  const int last = view.LineCount() - 1;
  const QColor normal = strongest(last - 2);
  const QColor error = strongest(last - 1);
  const QColor success = strongest(last);
  EXPECT_LT(normal.red() + normal.green() + normal.blue(), 200) << normal.name().toStdString();
  EXPECT_LT(qAbs(normal.red() - normal.green()), 40);
  EXPECT_GT(error.red(), 200) << error.name().toStdString();
  EXPECT_LT(error.green() + error.blue(), 150);
  EXPECT_GT(success.green(), 90) << success.name().toStdString();
  EXPECT_LT(success.red() + success.blue(), 100);
}

// The horizontal range reaches the end of the widest line, and not much
// further; a wider line later widens it.
TEST_F(EventLog, TheHorizontalRangeCoversTheWidestLine) {
  TMainForm& w = Window();
  TLogView& view = *w.reLog;
  QScrollBar* bar = view.horizontalScrollBar();
  const auto covered = [&] { return bar->maximum() + view.viewport()->width(); };
  const QFontMetricsF metrics(view.font());
  for (const std::string& text : {std::string(150, 'W'), std::string(300, 'i'),
                                  "Длинная строка журнала " + std::string(120, 'm')}) {
    const int before = covered();
    w.AddLogLine(ltNormal, text);
    const qreal width = metrics.horizontalAdvance(QString::fromUtf8(text));
    EXPECT_GE(covered(), std::max<qreal>(width, before)) << text;
    EXPECT_LE(covered(), std::max<qreal>(width * 1.02 + 60, before)) << text;
  }
  bar->setValue(bar->maximum());
  EXPECT_EQ(bar->value(), bar->maximum());
}

// The line store packs texts into shared chunks: lines that fill a chunk to
// the byte, overflow it by one, or are longer than a chunk all read back as
// written, with their tones.
TEST(LogLineStore, TextsAcrossChunkEdgesReadBackWhole) {
  constexpr std::size_t Chunk = TLogLines::ChunkBytes;
  const std::size_t sizes[] = {0,         100,       Chunk - 100, 1, Chunk, 7,
                               Chunk + 1, Chunk - 8, 8 + 1,       0, 3,     2 * Chunk};
  TLogLines store;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string text(sizes[i], static_cast<char>('a' + i));
    if (!text.empty()) {
      text.front() = '<';
      text.back() = '>';
    }
    store.Append(text, static_cast<LogTone>(i % 4));
    written.push_back(std::move(text));
  }
  ASSERT_EQ(store.Count(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(store.Text(i), written[i]) << "line " << i << " of " << sizes[i] << " bytes";
    EXPECT_EQ(store.Tone(i), static_cast<LogTone>(i % 4)) << i;
  }
}

// Beside each text the store keeps what the line is about: its device,
// numbered as devices first appear, and whether it is a part line, without
// either spilling into the tone.
TEST(LogLineStore, KeepsWhatEachLineIsAbout) {
  struct TWritten {
    const char* Device;
    bool Part;
    int Tone;
    std::uint32_t Number;
  };
  const TWritten written[] = {{"5", true, 7, 1},  {"FT-A1", false, 255, 2}, {"", true, 1, 0},
                              {"5", false, 2, 1}, {"NX-B2", true, 0, 3},    {"FT-A1", true, 0, 2},
                              {"", false, 0, 0}};
  TLogLines store;
  for (const TWritten& w : written) {
    store.Append("text", static_cast<LogTone>(w.Tone), {w.Device, w.Part});
  }
  for (std::size_t i = 0; i < std::size(written); ++i) {
    EXPECT_EQ(store.Device(i), written[i].Number) << i;
    EXPECT_EQ(store.IsPartLine(i), written[i].Part) << i;
    EXPECT_EQ(static_cast<int>(store.Tone(i)), written[i].Tone) << i;
  }
  EXPECT_EQ(store.DeviceNames(), (std::vector<std::string>{"5", "FT-A1", "NX-B2"}));
  EXPECT_EQ(store.FindDevice("FT-A1"), 2u);
  EXPECT_EQ(store.FindDevice("ft-a1"), 0u);
  EXPECT_EQ(store.FindDevice(""), 0u);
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
