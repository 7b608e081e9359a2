// SPDX-License-Identifier: Apache-2.0
// The log view's filter in the real window: which lines each choice shows,
// for lines already there and lines still to come; following the newest
// line, the place and the selection under a filter; the toggle, the context
// menu with "Open log folder", the settings key, and the daily file, which
// keeps every line.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "app/WindowMessages.h"
#include "app/WindowTexts.h"

namespace {

QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

const TLogDevice Five{5, "5", {}};
const TLogDevice TextSerial{-1, "FT-A1", {}};
const TLogDevice Other{7, "NX-B2", {}};

class LogFilter : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void Start(const QStringList& common) {
    QStringList settings{QStringLiteral("[COMMON]"), QStringLiteral("Language=english")};
    Folder.WriteSettings(settings + common);
    Test = MakeTestWindow(Folder);
    Test->Show();
    First = View().LineCount();
  }
  TMainForm& Window() { return *Test->Window; }
  TLogView& View() { return *Window().reLog; }

  // The texts of the rows the view shows, from the lines the test wrote.
  QStringList Shown() {
    QStringList rows;
    for (int row = 0; row < View().RowCount(); ++row) {
      if (View().RowLine(row) >= First) {
        rows << View().LineText(View().RowLine(row));
      }
    }
    return rows;
  }
  QString Line(const TLogDevice& device, const std::string& text) {
    return QString::fromStdString(LogDeviceColumn(device) + text);
  }

  // Lines of every kind: of no device, plain and part lines of three
  // devices, one of them named by its serial text, and a line break, which
  // shows escaped in its line (no text starts a line of its own).
  void WriteMixedLines() {
    TMainForm& w = Window();
    w.LogDeviceText(ltNormal, "no device");
    w.LogDeviceText(ltNormal, 5, "plain of five");
    w.PostPartLine(ltNormal, Five, "(     1)\tPart 0 of 8");
    w.PostDeviceLine(ltError, TextSerial, "failed");
    w.PostPartLine(ltNormal, TextSerial, "(     2)\tPart 1 of 8");
    w.LogDeviceLine(ltSuccess, Other, "two\nrows");
    w.PostPartLine(ltNormal, Five, "(     3)\tPart 1 of 8");
  }

  TTestFolder Folder;
  std::unique_ptr<TTestWindow> Test;
  int First = 0;
};

struct TFilterCase {
  const char* Name;
  TLogFilter Filter;
  std::vector<int> Rows;  // which of the mixed lines show, by number
};

const QStringList& MixedLines() {
  static const QStringList lines = {
      QString::fromStdString(LogDeviceColumn(0) + "no device"),
      QString::fromStdString(LogDeviceColumn(5) + "plain of five"),
      QString::fromStdString(LogDeviceColumn(5) + "(     1)\tPart 0 of 8"),
      QString::fromStdString(LogDeviceColumn(TextSerial) + "failed"),
      QString::fromStdString(LogDeviceColumn(TextSerial) + "(     2)\tPart 1 of 8"),
      QString::fromStdString(LogDeviceColumn(Other) + "two\\x0arows"),
      QString::fromStdString(LogDeviceColumn(5) + "(     3)\tPart 1 of 8"),
  };
  return lines;
}

const TFilterCase FilterCases[] = {
    {"all", {}, {0, 1, 2, 3, 4, 5, 6}},
    {"withoutparts", {TLogFilterMode::WithoutPartLines, {}}, {0, 1, 3, 5}},
    {"devicebynumber", {TLogFilterMode::OneDevice, "5"}, {1, 2, 6}},
    {"devicebytext", {TLogFilterMode::OneDevice, "FT-A1"}, {3, 4}},
    {"alinewithabreak", {TLogFilterMode::OneDevice, "NX-B2"}, {5}},
    {"devicewithoutlines", {TLogFilterMode::OneDevice, "nobody"}, {}},
};

class LogFilterChoice : public LogFilter, public ::testing::WithParamInterface<TFilterCase> {
 protected:
  QStringList Expected() {
    QStringList expected;
    for (int row : GetParam().Rows) {
      expected << MixedLines()[row];
    }
    return expected;
  }
};

// The same rows whether the lines were there before the filter was chosen
// or came after it.
TEST_P(LogFilterChoice, ShowsItsLinesOldAndNew) {
  ASSERT_EQ(MixedLines().size(), 7);
  WriteMixedLines();
  ASSERT_EQ(LogLines(Window()).mid(First), MixedLines());
  View().SetFilter(GetParam().Filter);
  EXPECT_EQ(Shown(), Expected()) << "lines written before";
  EXPECT_EQ(LogLines(Window()).mid(First), MixedLines()) << "the log lost lines";

  View().SetFilter({});
  First = View().LineCount();
  View().SetFilter(GetParam().Filter);
  WriteMixedLines();
  EXPECT_EQ(Shown(), Expected()) << "lines written after";
}

INSTANTIATE_TEST_SUITE_P(Choices, LogFilterChoice, ::testing::ValuesIn(FilterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The last row shown, whole inside the view.
bool LastRowWhole(const TLogView& view) {
  if (view.RowCount() == 0) {
    return false;
  }
  const QRect rect = view.LineRect(view.RowLine(view.RowCount() - 1));
  return !rect.isNull() && rect.top() >= 0 && rect.bottom() < view.viewport()->height();
}

// Lines of an update: nine part lines to every other line.
void WriteUpdateLines(TMainForm& w, int count) {
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 9) {
      w.LogDeviceLine(ltNormal, Five, "sector " + std::to_string(i));
    } else {
      w.PostPartLine(ltNormal, Five, "part " + std::to_string(i));
    }
  }
}

TEST_F(LogFilter, TheNewestShownLineStaysInViewUntilTheUserScrollsUp) {
  TMainForm& w = Window();
  TLogView& view = View();
  view.SetFilter({TLogFilterMode::WithoutPartLines, {}});
  WriteUpdateLines(w, 2000);
  ProcessEvents();
  EXPECT_TRUE(LastRowWhole(view));
  EXPECT_EQ(view.LineText(view.RowLine(view.RowCount() - 1)), Line(Five, "sector 1999"));
  // Hidden lines coming keep the newest shown one in place.
  WriteUpdateLines(w, 5);
  ProcessEvents();
  EXPECT_TRUE(LastRowWhole(view));

  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(3);
  WriteUpdateLines(w, 100);
  ProcessEvents();
  EXPECT_EQ(bar->value(), 3);
  EXPECT_TRUE(view.NewestButton()->isVisible());
  QTest::keyClick(&view, Qt::Key_End);
  ProcessEvents();
  EXPECT_TRUE(LastRowWhole(view));

  // Another filter while following: the view follows on.
  view.SetFilter({});
  ProcessEvents();
  EXPECT_TRUE(LastRowWhole(view));
  EXPECT_EQ(view.RowCount(), view.LineCount());
  WriteUpdateLines(w, 3);
  ProcessEvents();
  EXPECT_TRUE(LastRowWhole(view));
}

// Scrolled up, another filter keeps the view at the line it showed at its
// top, or the next one shown.
TEST_F(LogFilter, AnotherFilterKeepsThePlaceTheUserScrolledTo) {
  TLogView& view = View();
  WriteUpdateLines(Window(), 1000);
  ProcessEvents();
  QScrollBar* bar = view.verticalScrollBar();
  const int topLine = First + 503;  // a part line
  bar->setValue(topLine);
  ASSERT_FALSE(view.FollowsEnd());

  view.SetFilter({TLogFilterMode::WithoutPartLines, {}});
  ProcessEvents();
  EXPECT_EQ(view.LineText(view.RowLine(bar->value())), Line(Five, "sector 509"));
  EXPECT_FALSE(view.FollowsEnd());

  view.SetFilter({});
  ProcessEvents();
  EXPECT_EQ(view.RowLine(bar->value()), First + 509);
}

// Selecting and copying take the rows shown, hidden lines between them not.
TEST_F(LogFilter, CopyingTakesTheShownLinesOnly) {
  WriteMixedLines();
  View().SetFilter({TLogFilterMode::WithoutPartLines, {}});
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&View(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&View(), Qt::Key_C, Qt::ControlModifier);
  const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  EXPECT_EQ(copied.mid(copied.size() - 4),
            (QStringList{MixedLines()[0], MixedLines()[1], MixedLines()[3], MixedLines()[5]}));
  for (const QString& line : copied) {
    EXPECT_FALSE(line.contains(QStringLiteral("Part"))) << line.toStdString();
  }
}

TEST_F(LogFilter, TheToggleSwitchesBetweenAllLinesAndTheLastOtherChoice) {
  TLogView& view = View();
  QToolButton* toggle = view.FilterButton();
  ASSERT_TRUE(toggle->isVisible());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(toggle->text().isEmpty());
  EXPECT_TRUE(view.viewport()->geometry().contains(toggle->geometry()));
  EXPECT_TRUE(toggle->toolTip().contains(English(msgLogFilterHint)));

  const auto click = [&] {
    // The button's own half; its arrow opens the menu.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
    ProcessEvents();
  };
  click();
  EXPECT_EQ(view.Filter(), (TLogFilter{TLogFilterMode::WithoutPartLines, {}}));
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(toggle->text(), English(msgLogWithoutPartLines));
  EXPECT_TRUE(view.viewport()->geometry().contains(toggle->geometry())) << "clear of the bars";
  click();
  EXPECT_TRUE(view.Filter().ShowsAll());
  EXPECT_FALSE(toggle->isChecked());

  Window().ShowOnlyDeviceLines(TextSerial);
  EXPECT_EQ(toggle->text(), QString::fromStdString(FormatMessage(msgLogOnlyDevice, "FT-A1")));
  // A name's "&" shows as it is, not as a shortcut's mark.
  Window().ShowOnlyDeviceLines({-1, "A&B", {}});
  EXPECT_EQ(toggle->text(), QString::fromStdString(FormatMessage(msgLogOnlyDevice, "A&&B")));
  Window().ShowOnlyDeviceLines(TextSerial);
  click();
  EXPECT_TRUE(view.Filter().ShowsAll());
  click();
  EXPECT_EQ(view.Filter(), (TLogFilter{TLogFilterMode::OneDevice, "FT-A1"}));
}

// Opens the view's context menu over `line` (or the toggle's menu) and,
// once it is up, hands it to `choose`, which triggers one of its actions or
// none; the menu is closed after.
void WithMenu(const std::function<void()>& open, const std::function<void(QMenu&)>& choose) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [choose, attempt] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      choose(*menu);
      menu->close();
    } else {
      QTimer::singleShot(10, *attempt);
    }
  };
  QTimer::singleShot(0, *attempt);
  open();
}

void OpenContextMenu(TLogView& view, int line) {
  const QPoint at = view.LineRect(line).center();
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view.viewport(), &event);
}

// The menu's entries, submenus' entries after theirs, as "text" or
// "text*" when checked.
QStringList Entries(const QMenu& menu) {
  QStringList entries;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      continue;
    }
    entries << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
    if (QMenu* sub = action->menu()) {
      for (const QString& entry : Entries(*sub)) {
        entries << QStringLiteral("  ") + entry;
      }
    }
  }
  return entries;
}

QAction* Find(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) {
      return action;
    }
    if (QMenu* sub = action->menu()) {
      if (QAction* found = Find(*sub, text)) {
        return found;
      }
    }
  }
  return nullptr;
}

TEST_F(LogFilter, TheContextMenuOffersTheDeviceOfTheLineUnderThePointer) {
  WriteMixedLines();
  ProcessEvents();
  TLogView& view = View();
  const QString onlyText = QString::fromStdString(FormatMessage(msgLogOnlyDevice, "FT-A1"));
  QStringList entries;
  WithMenu([&] { OpenContextMenu(view, First + 3); },
           [&](QMenu& menu) {
             entries = Entries(menu);
             if (QAction* only = Find(menu, onlyText)) {
               only->trigger();
             }
           });
  EXPECT_EQ(entries,
            (QStringList{QStringLiteral("Copy"), QStringLiteral("Select All"), English(MsgLogFind),
                         English(MsgLogShowTimes), English(MsgLogClearView),
                         English(msgLogAllLines) + QStringLiteral("*"),
                         English(msgLogWithoutPartLines), onlyText, English(msgLogOnlyOneDevice),
                         QStringLiteral("  5"), QStringLiteral("  FT-A1"),
                         QStringLiteral("  NX-B2"), English(msgOpenLogFolder)}));
  EXPECT_EQ(view.Filter(), (TLogFilter{TLogFilterMode::OneDevice, "FT-A1"}));

  // The toggle's menu has the same choices, the one in force checked.
  WithMenu([&] { view.FilterButton()->showMenu(); },
           [&](QMenu& menu) {
             entries = Entries(menu);
             Find(menu, QStringLiteral("NX-B2"))->trigger();
           });
  EXPECT_EQ(entries, (QStringList{English(msgLogAllLines), English(msgLogWithoutPartLines),
                                  English(msgLogOnlyOneDevice), QStringLiteral("  5"),
                                  QStringLiteral("  FT-A1*"), QStringLiteral("  NX-B2")}));
  EXPECT_EQ(Shown(), (QStringList{MixedLines()[5]}));
}

TEST_F(LogFilter, OpenLogFolderHandsTheLogsFolderToTheDesktop) {
  Window().LogDeviceText(ltNormal, "a line");
  ProcessEvents();
  const QString logs = Folder.File(QStringLiteral("Logs"));
  ASSERT_FALSE(QDir(logs).exists());
  const auto chooseOpen = [&] {
    WithMenu([&] { OpenContextMenu(View(), View().LineCount() - 1); },
             [&](QMenu& menu) { Find(menu, English(msgOpenLogFolder))->trigger(); });
    ProcessEvents();
  };
  chooseOpen();
  ASSERT_EQ(Test->OpenedUrls.size(), 1u);
  EXPECT_EQ(Test->OpenedUrls[0], QUrl::fromLocalFile(logs));
  EXPECT_TRUE(QDir(logs).exists()) << "made for the file manager to show";
  EXPECT_EQ(QFileInfo(logs).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  // No program on the desktop to open it: said in red, nothing else lost.
  Test->OpenUrlSucceeds = false;
  const int before = View().LineCount();
  chooseOpen();
  EXPECT_EQ(Test->OpenedUrls.size(), 2u);
  ASSERT_EQ(View().LineCount(), before + 1);
  EXPECT_EQ(View().LineText(before),
            NoDeviceLine(FormatMessage(msgLogFolderNotOpened,
                                       QDir::toNativeSeparators(logs).toStdString())));
  EXPECT_EQ(View().LineTone(before), ltError);
}

// The daily file keeps every line, whatever the view shows.
TEST_F(LogFilter, TheLogFileKeepsTheLinesTheViewHides) {
  Window().cbWritelogToFile->setChecked(true);
  Window().ShowOnlyDeviceLines(Other);
  WriteMixedLines();
  EXPECT_EQ(Shown(), (QStringList{MixedLines()[5]}));
  const QDir logs(Folder.File(QStringLiteral("Logs")));
  const QStringList files = logs.entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(logs.filePath(files.front()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll().mid(2);
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  for (const QString& line : MixedLines()) {
    EXPECT_TRUE(text.contains(QStringLiteral("]\t") + line + QStringLiteral("\r\n")))
        << line.toStdString();
  }
}

struct TSettingCase {
  const char* Name;
  const char* Value;  // null: no key
  TLogFilter Filter;
};

const TSettingCase SettingCases[] = {
    {"nokey", nullptr, {}},
    {"all", "all", {}},
    {"withoutparts", "without-parts", {TLogFilterMode::WithoutPartLines, {}}},
    {"lettercase", "Without-Parts", {TLogFilterMode::WithoutPartLines, {}}},
    {"device", "device:NX B2", {TLogFilterMode::OneDevice, "NX B2"}},
    {"devicewithoutname", "device:", {}},
    {"unknown", "parts only", {}},
    {"empty", "", {}},
};

class LogFilterKey : public LogFilter, public ::testing::WithParamInterface<TSettingCase> {
 protected:
  void SetUp() override {}
};

// A bad value shows all lines; the choice is written back at exit.
TEST_P(LogFilterKey, IsReadAndWrittenBack) {
  const TSettingCase& c = GetParam();
  QStringList common;
  if (c.Value != nullptr) {
    common << QStringLiteral("LogFilter=") + QString::fromUtf8(c.Value);
  }
  Start(common);
  EXPECT_EQ(View().Filter(), c.Filter);
  Test->Destroy();
  const QString written =
      QStringLiteral("\r\nLogFilter=") + LogFilterSetting(c.Filter) + QStringLiteral("\r\n");
  EXPECT_TRUE(Folder.ReadSettings().contains(written)) << Folder.ReadSettings().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, LogFilterKey, ::testing::ValuesIn(SettingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LogFilter, TheChoiceIsRememberedForTheNextStart) {
  Window().ShowOnlyDeviceLines(TextSerial);
  Test->Destroy();
  EXPECT_TRUE(Folder.ReadSettings().contains(QStringLiteral("\r\nLogFilter=device:FT-A1\r\n")));
  Test = MakeTestWindow(Folder);
  Test->Show();
  EXPECT_EQ(View().Filter(), (TLogFilter{TLogFilterMode::OneDevice, "FT-A1"}));
  EXPECT_EQ(View().FilterButton()->text(),
            QString::fromStdString(FormatMessage(msgLogOnlyDevice, "FT-A1")));
}

}  // namespace
