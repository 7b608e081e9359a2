// SPDX-License-Identifier: Apache-2.0
// The window's place under a real window manager (run by run-under-wm):
// what the settings keep is what the next start shows, restart after
// restart, and a place that would leave the title bar where it cannot be
// grabbed (here under a desktop panel) comes back within reach, and stays.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <functional>
#include <ostream>

#include "AppTestSupport.h"
#include "core/IniFile.h"

// Readable rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

constexpr int WaitMs = 20000;

QString SavedMainForm(const TTestFolder& folder) {
  TIniFile ini(folder.SettingsFile());
  return ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainForm"), {});
}

// The place part of a "MainForm" value: left, top, width, height.
QRect SavedPlace(const TTestFolder& folder) {
  const QStringList numbers = SavedMainForm(folder).split(QLatin1Char(','));
  if (numbers.size() < 4) {
    return {};
  }
  return {numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt()};
}

// The title bar shows in its whole height, and wide enough to grab.
bool TitleBarOnScreen(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect titleBar(frame.topLeft(),
                       QSize(frame.width(), window.geometry().top() - frame.top()));
  const QRect shown = titleBar.intersected(QGuiApplication::primaryScreen()->availableGeometry());
  return shown.height() == titleBar.height() && shown.width() >= 100;
}

class PlacementUnderWm : public ::testing::Test {
 protected:
  // One run of the program's window: shown, framed by the window manager,
  // settled where `settled` says, then closed (which saves the settings).
  // Returns its place as the settings keep it: the frame's top-left corner
  // and the client area's size.
  QRect Run(const std::function<bool(const TMainForm&)>& settled) {
    auto test = MakeTestWindow(Folder);
    test->Show();
    TMainForm& window = *test->Window;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, WaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, WaitMs))
        << "the window manager drew no frame";
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(window); }, WaitMs))
        << "frame at " << window.x() << "," << window.y();
    ProcessEvents();
    const QRect place(window.pos(), window.size());
    EXPECT_TRUE(TitleBarOnScreen(window));
    test->Destroy();
    return place;
  }

  void SaveMainForm(const QString& value) {
    QStringList settings = {QStringLiteral("[COMMON]"), QStringLiteral("Language=english")};
    if (!value.isEmpty()) {
      settings << QStringLiteral("MainForm=") + value;
    }
    Folder.WriteSettings(settings);
  }

  TTestFolder Folder;
};

TEST_F(PlacementUnderWm, ThreeRestartsKeepThePlace) {
  // The second: the top-left corner of the screen, whose title bar once
  // came back above the screen.
  for (const QRect saved : {QRect(100, 100, 800, 600), QRect(0, 0, 700, 500)}) {
    SaveMainForm(QStringLiteral("%1,%2,%3,%4,0,165,0,0")
                     .arg(saved.x())
                     .arg(saved.y())
                     .arg(saved.width())
                     .arg(saved.height()));
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      const QRect place =
          Run([&](const TMainForm& w) { return QRect(w.pos(), w.size()) == saved; });
      EXPECT_EQ(place, saved);
      EXPECT_EQ(SavedPlace(Folder), saved) << SavedMainForm(Folder).toStdString();
    }
  }
}

// A size saved on a larger desktop opens a window whose frame, title bar
// included, is whole on the screen's available area; that place is then
// what the next start keeps.
TEST_F(PlacementUnderWm, ASizeLargerThanTheScreenIsCutToIt) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  SaveMainForm(QStringLiteral("100,100,9000,9000,0,165,0,0"));
  const QRect first =
      Run([&](const TMainForm& w) { return available.contains(w.frameGeometry()); });
  EXPECT_LE(first.width(), available.width());
  EXPECT_LE(first.height(), available.height());
  EXPECT_EQ(SavedPlace(Folder), first);
  const QRect second = Run([&](const TMainForm& w) { return QRect(w.pos(), w.size()) == first; });
  EXPECT_EQ(second, first);
}

// A maximised window is saved with the place it goes back to, and opens
// maximised at the next start; un-maximised, it is where it was.
TEST_F(PlacementUnderWm, AMaximisedWindowComesBackMaximisedOverItsNormalPlace) {
  const QRect normal(100, 100, 800, 600);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  SaveMainForm(QStringLiteral("100,100,800,600,0,165,0,0"));
  const auto maximisedOnScreen = [&](const TMainForm& w) {
    return w.isMaximized() && w.width() > normal.width() && available.contains(w.frameGeometry());
  };
  {
    auto test = MakeTestWindow(Folder);
    test->Show();
    TMainForm& window = *test->Window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, WaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window.frameGeometry() != window.geometry() &&
                 QRect(window.pos(), window.size()) == normal;
        },
        WaitMs));
    window.showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return maximisedOnScreen(window); }, WaitMs))
        << "maximised " << window.isMaximized() << ", frame "
        << ::testing::PrintToString(window.frameGeometry()) << ", screen "
        << ::testing::PrintToString(available);
    ProcessEvents();
    test->Destroy();
  }
  EXPECT_EQ(SavedPlace(Folder), normal) << SavedMainForm(Folder).toStdString();
  TIniFile ini(Folder.SettingsFile());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainFormMaximized"), {}),
            QStringLiteral("1"));

  auto test = MakeTestWindow(Folder);
  test->Show();
  TMainForm& window = *test->Window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, WaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return maximisedOnScreen(window); }, WaitMs));
  window.showNormal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QRect(window.pos(), window.size()) == normal; }, WaitMs))
      << "at " << window.x() << "," << window.y() << " " << window.width() << "x"
      << window.height();
  test->Destroy();
  EXPECT_EQ(SavedPlace(Folder), normal);
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("MainFormMaximized"), {}),
            QStringLiteral("0"));
}

// A panel along the top of the screen, as desktops have, which the window
// manager leaves out of the screen's available area.
class TTopPanel {
 public:
  static constexpr int Height = 60;

  bool Show() {
    Dock.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    Dock.setGeometry(0, 0, QGuiApplication::primaryScreen()->geometry().width(), Height);
    Dock.show();
    if (!QTest::qWaitForWindowExposed(&Dock, WaitMs)) {
      return false;
    }
    const QString strut =
        QStringLiteral("0,0,%1,0,0,0,0,0,0,%2,0,0").arg(Height).arg(Dock.width() - 1);
    const int set = QProcess::execute(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(Dock.winId()), QStringLiteral("-f"),
         QStringLiteral("_NET_WM_STRUT_PARTIAL"), QStringLiteral("32c"), QStringLiteral("-set"),
         QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut});
    return set == 0 &&
           QTest::qWaitFor(
               [] { return QGuiApplication::primaryScreen()->availableGeometry().top() == Height; },
               WaitMs);
  }

 private:
  QWidget Dock;
};

TEST_F(PlacementUnderWm, APlaceUnderAPanelComesOutAndStays) {
  TTopPanel panel;
  ASSERT_TRUE(panel.Show()) << "no panel: the screen's available area did not change";
  // Saved where no panel was; and the first start, in the designed corner.
  for (const QString& value : {QStringLiteral("100,20,800,600,0,165,0,0"), QString()}) {
    SCOPED_TRACE(value.isEmpty() ? std::string("first start") : value.toStdString());
    SaveMainForm(value);
    const QRect first = Run(TitleBarOnScreen);
    EXPECT_EQ(first.y(), TTopPanel::Height);
    EXPECT_EQ(first.x(), value.isEmpty() ? 0 : 100);
    EXPECT_EQ(SavedPlace(Folder), first);
    // Once within reach, the place holds at the next start.
    const QRect second = Run([&](const TMainForm& w) { return QRect(w.pos(), w.size()) == first; });
    EXPECT_EQ(second, first);
    EXPECT_EQ(SavedPlace(Folder), first);
  }
}

}  // namespace
