// SPDX-License-Identifier: Apache-2.0
// The settings file through the real window: first start, language, window
// placement, check boxes, log height, last file and history.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "core/IniFile.h"
#include "tests/core/ReplaceCounter.h"

namespace {

QRect Desktop() {
  QRect bounds;
  for (const QScreen* screen : QGuiApplication::screens()) {
    bounds = bounds.united(screen->geometry());
  }
  return bounds;
}

TEST(Settings, FirstStartCreatesTheFileWithAnEmptyLanguage) {
  TScopedEnv system("NXFW_SYSTEM_UI_LANGUAGE", "0x0409");
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  test->Show();
  EXPECT_EQ(folder.ReadSettings(), QStringLiteral("[COMMON]\r\nLanguage=\r\n"));
  EXPECT_EQ(CurrentLanguage, LanguageEnglish);
  EXPECT_EQ(test->Window->size(), QSize(664, 456));
  EXPECT_FALSE(test->Window->cbAutoWrite->isChecked());
  test->Destroy();

  TIniFile ini(folder.SettingsFile());
  EXPECT_EQ(
      ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"), QStringLiteral("x")),
      QString());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainForm"), QString()),
            QStringLiteral("0,0,664,456,0,165,0,0"));
  EXPECT_TRUE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("LastFile")));
  EXPECT_EQ(
      ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("LastFile"), QStringLiteral("x")),
      QString());
  EXPECT_TRUE(ini.ReadSectionKeys(QStringLiteral("FILES")).isEmpty());
}

struct TLanguageCase {
  const char* Line;  // the Language line, or null for none
  const char* System;
  int Expected;
};

TEST(Settings, LanguageComesFromTheFileOrTheSystem) {
  const TLanguageCase cases[] = {
      {"Language=ENGLISH", "0x0419", LanguageEnglish},
      {"Language=english", "0x0409", LanguageEnglish},
      {"Language=Russian", "0x0409", LanguageRussian},
      {"Language=rUSSIAN", "0x0419", LanguageRussian},
      {"Language=Deutsch", "0x0419", LanguageRussian},
      {"Language=Deutsch", "0x0409", LanguageEnglish},
      {"Language=", "0x0419", LanguageRussian},
      {"Language=", "0x0819", LanguageEnglish},  // Russian, but not as used in Russia
      {"Language=", "1049", LanguageRussian},
      {nullptr, "0x0419", LanguageRussian},
      {nullptr, "0x0407", LanguageEnglish},
  };
  for (const TLanguageCase& c : cases) {
    TScopedEnv system("NXFW_SYSTEM_UI_LANGUAGE", c.System);
    TTestFolder folder;
    QStringList lines{QStringLiteral("[COMMON]")};
    if (c.Line != nullptr) {
      lines << QString::fromLatin1(c.Line);
    }
    folder.WriteSettings(lines);
    CurrentLanguage = 1 - c.Expected;
    auto test = MakeTestWindow(folder);
    test->Show();
    const std::string label = std::string(c.Line ? c.Line : "(none)") + " on " + c.System;
    EXPECT_EQ(CurrentLanguage, c.Expected) << label;
    EXPECT_EQ(test->Window->gbFile->title(), QString::fromUtf8(MessageText(c.Expected, 66)))
        << label;
    // The program never writes a language name.
    TIniFile ini(folder.SettingsFile());
    const QString written =
        ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"), QStringLiteral("?"));
    EXPECT_EQ(written, c.Line ? QString::fromLatin1(c.Line).mid(9) : QString()) << label;
  }
}

struct TPlacement {
  QPoint Position;
  QSize Size;
  QRect Frame;
  bool AutoWrite;
  int LogHeight;
  bool WriteLog;
  bool StartApp;
};

// Shows a window with the given "MainForm" value and reports where it ended.
TPlacement PlacementFor(const QString& value) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("MainForm=") + value});
  auto test = MakeTestWindow(folder);
  test->Show();
  const TMainForm& w = *test->Window;
  return {w.pos(),
          w.size(),
          w.frameGeometry(),
          w.cbAutoWrite->isChecked(),
          w.reLog->height(),
          w.cbWritelogToFile->isChecked(),
          w.cbStartApp->isChecked()};
}

TEST(Settings, MainFormValueAppliesEachPositionOnItsOwn) {
  const QRect desktop = Desktop();
  ASSERT_GT(desktop.width(), 300);
  ASSERT_GT(desktop.height(), 300);

  // Fewer than four numbers: nothing applies.
  for (const QString& value : {QStringLiteral("10,20,30"), QStringLiteral(""),
                               QStringLiteral("garbage"), QStringLiteral("10 ,20,900,700")}) {
    const TPlacement p = PlacementFor(value);
    EXPECT_EQ(p.Position, QPoint(0, 0)) << value.toStdString();
    EXPECT_EQ(p.Size, QSize(664, 456)) << value.toStdString();
  }

  TPlacement p = PlacementFor(QStringLiteral("100,50,900,700"));
  EXPECT_EQ(p.Position, QPoint(100, 50));
  EXPECT_EQ(p.Size, QSize(900, 700));
  EXPECT_FALSE(p.AutoWrite);
  EXPECT_EQ(p.LogHeight, 165);
  EXPECT_FALSE(p.WriteLog);
  EXPECT_FALSE(p.StartApp);

  p = PlacementFor(QStringLiteral("100,50,900,700,1,200,0,1"));
  EXPECT_EQ(p.Size, QSize(900, 700));
  EXPECT_TRUE(p.AutoWrite);
  EXPECT_EQ(p.LogHeight, 200);
  EXPECT_FALSE(p.WriteLog);
  EXPECT_TRUE(p.StartApp);

  p = PlacementFor(QStringLiteral(" 100, 50, 900, 700, 0, 120, 1, 0"));
  EXPECT_EQ(p.Position, QPoint(100, 50));
  EXPECT_EQ(p.LogHeight, 120);
  EXPECT_TRUE(p.WriteLog);

  // Too far right or down for the desktop: that position alone is ignored.
  p = PlacementFor(QStringLiteral("%1,50,900,700").arg(desktop.width() - 100));
  EXPECT_EQ(p.Position, QPoint(0, 50));
  EXPECT_EQ(p.Size, QSize(900, 700));
  // A left edge that is taken, but would put most of the window off the
  // screen, takes the window only as far left as it must go to fit.
  p = PlacementFor(
      QStringLiteral("%1,%2,900,700").arg(desktop.width() - 101).arg(desktop.height()));
  EXPECT_EQ(p.Position.y(), 0);
  EXPECT_EQ(p.Frame.right(), desktop.right());
  EXPECT_EQ(p.Size, QSize(900, 700));

  // Negative values leave their setting alone; the minimum width still holds.
  p = PlacementFor(QStringLiteral("-1,-5,-1,500,-1,-1,-1,1"));
  EXPECT_EQ(p.Position, QPoint(0, 0));
  EXPECT_EQ(p.Size, QSize(664, 500));
  EXPECT_EQ(p.LogHeight, 165);
  EXPECT_TRUE(p.StartApp);
  p = PlacementFor(QStringLiteral("0,0,300,400"));
  EXPECT_EQ(p.Size, QSize(664, 400));

  // A number beyond int is read as sscanf reads it; the numbers after it
  // still apply. Here it wraps to a negative log height, which is ignored.
  p = PlacementFor(QStringLiteral("100,50,900,700,1,-99999999999,1,1"));
  EXPECT_EQ(p.Size, QSize(900, 700));
  EXPECT_TRUE(p.AutoWrite);
  EXPECT_EQ(p.LogHeight, 165);
  EXPECT_TRUE(p.WriteLog);
  EXPECT_TRUE(p.StartApp);
}

// A place saved on a larger desktop, or by a window that ran off the screen,
// opens a window whose frame is whole on the screen's available area: the
// size cut to it, the place moved in as far as needed.
TEST(Settings, ARestoredPlaceFitsOnTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GT(available.width(), 1000);
  ASSERT_GT(available.height(), 700);
  struct TFitCase {
    QString Value;
    QSize Size;  // expected; empty: as large as the screen allows
    QPoint Frame;
  };
  const TFitCase cases[] = {
      {QStringLiteral("100,100,9000,9000"), {}, available.topLeft()},
      {QStringLiteral("0,0,%1,%2").arg(available.width()).arg(available.height()),
       {},
       available.topLeft()},
      {QStringLiteral("%1,%2,800,600").arg(available.right() - 400).arg(available.bottom() - 300),
       QSize(800, 600),
       {}},
  };
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(c.Value.toStdString());
    const TPlacement p = PlacementFor(c.Value);
    EXPECT_TRUE(available.contains(p.Frame))
        << p.Frame.x() << "," << p.Frame.y() << " " << p.Frame.width() << "x" << p.Frame.height();
    if (c.Size.isEmpty()) {
      EXPECT_EQ(p.Frame, available);
    } else {
      EXPECT_EQ(p.Size, c.Size);
      EXPECT_EQ(p.Frame.bottomRight(), available.bottomRight());
    }
  }
}

// A maximised window is saved with the place it goes back to, in the same
// "MainForm" format, and a key of its own says that it was maximised; the
// next start opens it maximised over that place.
TEST(Settings, AMaximisedWindowComesBackMaximisedOverItsNormalPlace) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("MainForm=100,80,800,500,0,165,0,0")});
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  {
    auto test = MakeTestWindow(folder);
    test->Show();
    test->Window->showMaximized();
    ProcessEvents();
    ASSERT_TRUE(test->Window->isMaximized());
    ASSERT_EQ(test->Window->frameGeometry().size(), available.size());
    test->Destroy();
  }
  TIniFile ini(folder.SettingsFile());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainForm"), {}),
            QStringLiteral("100,80,800,500,0,165,0,0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainFormMaximized"), {}),
            QStringLiteral("1"));

  auto again = MakeTestWindow(folder);
  again->Show();
  TMainForm& w = *again->Window;
  EXPECT_TRUE(w.isMaximized());
  EXPECT_TRUE(available.contains(w.frameGeometry()));
  w.showNormal();
  ProcessEvents();
  EXPECT_EQ(w.pos(), QPoint(100, 80));
  EXPECT_EQ(w.size(), QSize(800, 500));
  again->Destroy();
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainFormMaximized"), {}),
            QStringLiteral("0"));
}

TEST(Settings, PlacementAndCheckBoxesSurviveARestart) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
  {
    auto test = MakeTestWindow(folder);
    test->Show();
    TMainForm& w = *test->Window;
    w.move(40, 30);
    w.resize(800, 520);
    ProcessEvents();
    w.cbAutoWrite->setChecked(true);
    w.cbWritelogToFile->setChecked(true);
    test->Destroy();
  }
  TIniFile ini(folder.SettingsFile());
  const QString value = ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainForm"), {});
  EXPECT_TRUE(value.startsWith(QStringLiteral("40,30,800,520,1,"))) << value.toStdString();
  EXPECT_TRUE(value.endsWith(QStringLiteral(",1,0"))) << value.toStdString();

  auto again = MakeTestWindow(folder);
  again->Show();
  const TMainForm& w = *again->Window;
  EXPECT_EQ(w.pos(), QPoint(40, 30));
  EXPECT_EQ(w.size(), QSize(800, 520));
  EXPECT_TRUE(w.cbAutoWrite->isChecked());
  EXPECT_TRUE(w.cbWritelogToFile->isChecked());
  EXPECT_FALSE(w.cbStartApp->isChecked());
  // The log keeps its height when the window grows; the device area takes the rest.
  const int log = w.reLog->height();
  again->Window->resize(800, 620);
  ProcessEvents();
  EXPECT_EQ(w.reLog->height(), log);
}

TEST(Settings, HistoryIsReadInFileOrderAndWrittenBackFromTheTop) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("[FILES]"), QStringLiteral("0=a.eraw"), QStringLiteral("1="),
                        QStringLiteral("2=b.eraw")});
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  const TMainForm& w = *test->Window;
  ASSERT_EQ(w.edFWFile->count(), 2);
  EXPECT_EQ(w.edFWFile->itemText(0), QStringLiteral("a.eraw"));
  EXPECT_EQ(w.edFWFile->itemText(1), QStringLiteral("b.eraw"));
  // Filling the list leaves the file box as it was.
  EXPECT_EQ(w.edFWFile->currentText(), QString());
  test->Destroy();

  TIniFile ini(folder.SettingsFile());
  EXPECT_EQ(ini.ReadSectionKeys(QStringLiteral("FILES")),
            QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("FILES"), QStringLiteral("0"), {}),
            QStringLiteral("a.eraw"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("FILES"), QStringLiteral("1"), {}),
            QStringLiteral("b.eraw"));
  // Keys beyond the list are left alone.
  EXPECT_EQ(ini.ReadString(QStringLiteral("FILES"), QStringLiteral("2"), {}),
            QStringLiteral("b.eraw"));
}

TEST(Settings, KeyOrderOfTheFileDecidesTheHistoryOrder) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[FILES]"), QStringLiteral("7=z.eraw"),
                        QStringLiteral("x=y.eraw"), QStringLiteral("0=x.eraw")});
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  const TMainForm& w = *test->Window;
  ASSERT_EQ(w.edFWFile->count(), 3);
  EXPECT_EQ(w.edFWFile->itemText(0), QStringLiteral("z.eraw"));
  EXPECT_EQ(w.edFWFile->itemText(1), QStringLiteral("y.eraw"));
  EXPECT_EQ(w.edFWFile->itemText(2), QStringLiteral("x.eraw"));
}

TEST(Settings, LastFileIsKeptOnlyInExternalMode) {
  TTestFolder folder;
  const QStringList lines{QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                          QStringLiteral("LastFile=last.eraw")};
  folder.WriteSettings(lines);
  {
    auto test = MakeTestWindow(folder, {QStringLiteral("/externfirmware")});
    test->Show();
    EXPECT_EQ(test->Window->edFWFile->currentText(), QStringLiteral("last.eraw"));
  }
  EXPECT_TRUE(folder.ReadSettings().contains(QStringLiteral("LastFile=last.eraw\r\n")));
  {
    auto test = MakeTestWindow(folder);
    test->Show();
    EXPECT_EQ(test->Window->edFWFile->currentText(), QString());
  }
  EXPECT_TRUE(folder.ReadSettings().contains(QStringLiteral("LastFile=\r\n")));
}

// Closing writes every value with one replace of the file, so it waits for
// one flush to disk however long the history is.
TEST(Settings, ClosingWritesAllValuesInOneReplace) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("[FILES]"), QStringLiteral("0=a.eraw"),
                        QStringLiteral("1=b.eraw"), QStringLiteral("2=c.eraw")});
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  test->Window->edFWFile->setEditText(QStringLiteral("typed.eraw"));
  TReplaceCounter replaces(folder.SettingsFile());
  ASSERT_TRUE(replaces.Watching());
  test->Destroy();
  EXPECT_EQ(replaces.Take(), 1);
  const QString text = folder.ReadSettings();
  EXPECT_TRUE(text.contains(QStringLiteral("\r\nMainForm=0,0,664,456,0,165,0,0\r\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\r\nLastFile=typed.eraw\r\n"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("[FILES]\r\n0=a.eraw\r\n1=b.eraw\r\n2=c.eraw\r\n")))
      << text.toStdString();
}

TEST(Settings, AFileThatCannotBeWrittenStopsNeitherStartNorExit) {
  TTestFolder folder;
  TAppPaths paths = folder.Paths();
  paths.SettingsFile = folder.File(QStringLiteral("no-such-folder/NXFWLoader.ini"));
  TMainFormOptions options;
  options.Paths = paths;
  std::vector<QString> boxes;
  options.ShowErrorBox = [&boxes](QWidget*, const QString&, const QString& text) {
    boxes.push_back(text);
  };
  auto window = std::make_unique<TMainForm>(QStringList(), std::move(options));
  window->show();
  ProcessEvents();
  // The loader ran after the settings: the carried image is shown.
  EXPECT_EQ(window->lblFileVer->text(), QStringLiteral("NXSV-10.71;"));
  int emitted = 0;
  QObject::connect(window.get(), &TMainForm::destroyingDevices, [&emitted] { ++emitted; });
  window.reset();
  EXPECT_EQ(emitted, 1);
  EXPECT_FALSE(QFile::exists(paths.SettingsFile));
}

}  // namespace
