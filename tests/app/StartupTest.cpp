// SPDX-License-Identifier: Apache-2.0
// Start-up of the real window: design texts, captions in both languages, the
// first load of the carried image, the file controls, the device timer, the
// restore request and the order of the shutdown steps.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "app/SelfCheckFailure.h"
#include "core/IniFile.h"

namespace {

// Checks the real main window from construction to destruction, and the boxes that report
// failures. A window test makes its folder first, writes settings there if it needs them, and
// builds the window over it. Show then reads the settings, sets the captions and does the first
// load, so a test without Show sees the window as it was built. Timer, focus and box tests depend
// on the event loop and must let it run before they check. CurrentLanguage and the environment
// belong to the whole process, so a change to them can reach later tests.
struct TCaption {
  const char* Control;
  int Message;
};

// The captions that come from the catalogue.
constexpr TCaption Captions[] = {
    {"gbFile", 66},         {"lblFileName", 67}, {"btnFwLoad", 68},  {"lblFileDate", 69},
    {"lblFileVersion", 70}, {"cbAutoWrite", 71}, {"cbStartApp", 72}, {"cbWritelogToFile", 73},
};

// Finds the control by its object name and reads the property that holds its caption: title for a
// group box, text for a label or for any button, check boxes included. A missing control passes
// through the casts as null and gives the marker text at the end, so the comparison fails with the
// name instead of crashing.
QString CaptionOf(const TMainForm& window, const char* name) {
  QWidget* control = window.findChild<QWidget*>(QString::fromLatin1(name));
  if (auto* box = qobject_cast<QGroupBox*>(control)) {
    return box->title();
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    return button->text();
  }
  return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
}

// Show is left out on purpose: it applies the language from the settings and would replace these
// texts. LanguageRussian is passed by name, so the value an earlier test left in CurrentLanguage
// does not matter here.
TEST(MainWindowDesign, CarriesTheRussianTextsBeforeItIsShown) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  const TMainForm& window = *test->Window;
  for (const TCaption& caption : Captions) {
    EXPECT_EQ(CaptionOf(window, caption.Control),
              QString::fromUtf8(MessageText(LanguageRussian, caption.Message)))
        << caption.Control;
  }
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Обновление прошивки Наврикс"));
  EXPECT_EQ(window.lblFirmwDate->text(), QStringLiteral("Неизвестна"));
  EXPECT_EQ(window.lblFileVer->text(), QStringLiteral("Неизвестна"));
  EXPECT_EQ(window.btnFwOpen->text(), QStringLiteral("..."));
  EXPECT_EQ(window.btnFwOpen->toolTip(), QStringLiteral("Открыть файл прошивки"));
  EXPECT_EQ(window.size(), QSize(664, 456));
  // The group box leaves 3 pixels on either side: 3 + 658 + 3 is the window's width of 664.
  EXPECT_EQ(window.gbFile->geometry(), QRect(3, 3, 658, 110));
  EXPECT_EQ(window.reLog->height(), 165);
  EXPECT_EQ(window.ScrollBox1->height(), 172);
  EXPECT_EQ(window.DevPanel->minimumHeight(), 90);
  EXPECT_EQ(window.ScrollBox1->widget(), window.DevPanel);
  EXPECT_FALSE(window.cbAutoWrite->isChecked());
  EXPECT_FALSE(window.cbStartApp->isChecked());
  EXPECT_FALSE(window.cbWritelogToFile->isChecked());
  // QFont::family gives the family that was asked for, not the one found, so this holds on a
  // machine without Tahoma.
  EXPECT_EQ(window.font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(window.font().pixelSize(), 11);
  EXPECT_EQ(window.lblFileDate->font().pixelSize(), 16);
  EXPECT_EQ(window.lblFileVer->font().pixelSize(), 13);
  EXPECT_TRUE(window.lblFileVer->font().bold());
  EXPECT_EQ(window.cbAutoWrite->font().pixelSize(), 13);
}

TEST(MainWindowDesign, ControlsKeepTheirAnchorsWhenTheWindowWidens) {
  TTestFolder folder;
  // External mode, because the file box and its buttons are hidden without it.
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  TMainForm& window = *test->Window;
  const QRect open = window.btnFwOpen->geometry();
  const QRect load = window.btnFwLoad->geometry();
  const QRect file = window.edFWFile->geometry();
  const QRect autoWrite = window.cbAutoWrite->geometry();
  const QRect toFile = window.cbWritelogToFile->geometry();
  EXPECT_EQ(open, QRect(543, 34, 25, 25));
  EXPECT_EQ(load, QRect(573, 34, 75, 25));
  EXPECT_EQ(file.left(), 58);
  EXPECT_EQ(file.width(), 478);

  // From 664 to 964 is 300 more. Controls tied to the right edge move by 300, those tied to both
  // edges grow by 300 (the file box from 478 to 778), and those tied to the left stay put.
  window.resize(964, 456);
  ProcessEvents();
  EXPECT_EQ(window.gbFile->width(), 958);
  EXPECT_EQ(window.btnFwOpen->geometry(), open.translated(300, 0));
  EXPECT_EQ(window.btnFwLoad->geometry(), load.translated(300, 0));
  EXPECT_EQ(window.edFWFile->geometry(), QRect(file.left(), file.top(), 778, file.height()));
  EXPECT_EQ(window.cbAutoWrite->geometry(), autoWrite);
  EXPECT_EQ(window.cbWritelogToFile->geometry(), toFile.translated(300, 0));
  // The right-aligned labels keep their right edge at the same distance.
  EXPECT_EQ(window.lblFileVersion->geometry().right(), 546 + 300);
  EXPECT_EQ(window.lblFileVer->geometry().right(), 647 + 300);
}

TEST(MainWindowDesign, TabOrderFollowsTheForm) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  const TMainForm& window = *test->Window;
  // The order a user meets with the Tab key. A control added to the form needs its place in this
  // list too.
  const std::vector<QWidget*> expected = {
      window.edFWFile,      window.btnFwOpen,        window.btnFwLoad,
      window.cbAutoWrite,   window.cbWritelogToFile, window.cbStartApp,
      window.cbSkipCurrent, window.btnHistory,       window.reLog,
      window.ScrollBox1};
  QWidget* current = window.edFWFile;
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QWidget* next = current->nextInFocusChain();
    // Skip what cannot take focus by Tab (labels, the combo box's line edit).
    while (next != expected[i] && !(next->focusPolicy() & Qt::TabFocus && next->isVisible() &&
                                    next->parentWidget() != window.edFWFile)) {
      // The walk stops at the expected control or at the first other visible one that takes Tab.
      // In the second case the check below fails and names the control before it.
      next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, expected[i]) << "after " << current->objectName().toStdString();
    // Goes on from the expected control, not from the one found, so one wrong step does not make
    // the later ones fail as well.
    current = expected[i];
  }
}

struct TLanguageCase {
  // Setting is the word written to the settings file, Language the index it must lead to, and
  // Caption the window title in that language.
  const char* Setting;
  int Language;
  const char* Caption;
};

class StartupInLanguage : public ::testing::TestWithParam<TLanguageCase> {};

TEST_P(StartupInLanguage, ShowsCaptionsAndLoadsTheCarriedImage) {
  const TLanguageCase& param = GetParam();
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"),
                        QStringLiteral("Language=%1").arg(QLatin1String(param.Setting))});
  auto test = MakeTestWindow(folder);
  test->Show();
  const TMainForm& window = *test->Window;

  // Checked first: a wrong language here explains the caption and log failures that follow.
  EXPECT_EQ(CurrentLanguage, param.Language);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8(param.Caption));
  for (const TCaption& caption : Captions) {
    EXPECT_EQ(CaptionOf(window, caption.Control),
              QString::fromUtf8(MessageText(param.Language, caption.Message)))
        << caption.Control;
  }
  // The Read action ran once, from the carried image.
  EXPECT_TRUE(window.ResourceLoaded());
  EXPECT_EQ(window.lblFileVer->text(), QStringLiteral("NXSV-10.71;"));
  EXPECT_EQ(window.lblFirmwDate->text(), QStringLiteral("08-04-2019 15:26:20"));
  EXPECT_EQ(window.LoadedFirmware().FormatVersion(), "NXSV-10.71;");
  const QStringList expected = {
      NoDeviceLine(MessageText(param.Language, 26)),
      NoDeviceLine(FormatMessage(28, std::string("NXSV-10.71;"))),
      NoDeviceLine(FormatMessage(29, std::string("08-04-2019 15:26:20"))),
      // Both libraries and the kernel's serial driver are there.
      NoDeviceLine(FormatMessage(91)),
  };
  // The whole list is compared, so an extra line, such as those of a second load, fails as well as
  // a missing one.
  EXPECT_EQ(LogLines(window), expected);
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(LogLineColour(window, line), QColor(0, 0, 0)) << line;
  }
  // Outside external mode the file controls are hidden, the labels are not,
  // and the file box is empty; the history is untouched by the resource load.
  EXPECT_FALSE(window.edFWFile->isVisible());
  EXPECT_FALSE(window.btnFwLoad->isVisible());
  EXPECT_FALSE(window.btnFwOpen->isVisible());
  EXPECT_FALSE(window.lblFileName->isVisible());
  EXPECT_TRUE(window.lblFileVer->isVisible());
  EXPECT_TRUE(window.lblFirmwDate->isVisible());
  EXPECT_TRUE(window.edFWFile->currentText().isEmpty());
  EXPECT_EQ(window.edFWFile->count(), 0);
  // The message part runs only when the check fails, and then there is a box, so front() is not
  // called on an empty list.
  EXPECT_TRUE(test->Boxes.empty()) << test->Boxes.front().Text.toStdString();
  EXPECT_GE(window.edFWFile->view()->minimumWidth(), 500);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, StartupInLanguage,
    ::testing::Values(TLanguageCase{"english", 1, "Navrix Firmware Loader"},
                      TLanguageCase{"Russian", 0, "Обновление прошивки Наврикс"}),
    [](const auto& info) { return std::string(info.param.Language == 0 ? "Russian" : "English"); });

TEST(Startup, ExternalModeShowsTheFileControlsAndKeepsTheFileBox) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("LastFile=") + folder.File(QStringLiteral("gone.eraw"))});
  // The switch is given with a dash and capitals here and as a plain lower-case word in the design
  // tests; either form must turn external mode on.
  auto test = MakeTestWindow(folder, {QStringLiteral("-ExternFirmware")});
  test->Show();
  const TMainForm& window = *test->Window;
  EXPECT_TRUE(window.ExternFirmware());
  EXPECT_TRUE(window.edFWFile->isVisible());
  EXPECT_TRUE(window.btnFwLoad->isVisible());
  EXPECT_TRUE(window.btnFwOpen->isVisible());
  EXPECT_TRUE(window.lblFileName->isVisible());
  EXPECT_EQ(window.edFWFile->currentText(), folder.File(QStringLiteral("gone.eraw")));
  // The remembered file is gone: the first load fails and says why.
  const QStringList lines = LogLines(window);
  // Stops the test if the lines are missing, because the two checks after it index into the list.
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], NoDeviceLine(FormatMessage(
                          31, folder.File(QStringLiteral("gone.eraw")).toStdString())));
  EXPECT_EQ(lines[1], NoDeviceLine(MessageText(1, 30)));
  EXPECT_EQ(window.lblFileVer->text(), QString::fromUtf8(MessageText(LanguageEnglish, 49)));
  // The drop-down list is wider than the box, for long paths.
  ASSERT_LT(window.edFWFile->width(), 500);
  // A combo box without entries opens no list, so one is added first.
  test->Window->edFWFile->addItem(QStringLiteral("a.eraw"));
  test->Window->edFWFile->showPopup();
  ProcessEvents();
  EXPECT_GE(window.edFWFile->view()->window()->width(), 500);
  test->Window->edFWFile->hidePopup();
}

TEST(Startup, PerUserFoldersAreNamedOnceInTheLog) {
  TTestFolder folder;
  TAppPaths paths = folder.Paths();
  paths.UsesUserFolders = true;
  paths.SettingsFile = folder.File(QStringLiteral("config/NXFWLoader.ini"));
  paths.LogsFolder = folder.File(QStringLiteral("data/Logs"));
  // The settings folder has to exist for the file to be written, which the last check of this test
  // looks for.
  ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("config"))));
  TMainFormOptions options;
  options.Paths = paths;
  // The window is built directly here to give it altered paths, so the test supplies its own error
  // box: one that does nothing and cannot block the run.
  options.ShowErrorBox = [](QWidget*, const QString&, const QString&) {};
  // There is no settings file yet, so the language comes from the system; 0x0409 makes it English,
  // which the expected texts rely on.
  TScopedEnv system("NXFW_SYSTEM_UI_LANGUAGE", "0x0409");
  TMainForm window({}, std::move(options));
  window.show();
  ProcessEvents();
  const QStringList lines = LogLines(window);
  ASSERT_GE(lines.size(), 4);
  // The folders are named ahead of the line that opens the firmware load, so they are the first
  // thing in the log.
  EXPECT_EQ(lines[0], NoDeviceLine("Settings are kept in \"" + paths.SettingsFile.toStdString() +
                                   "\", log files in \"" + paths.LogsFolder.toStdString() + "\""));
  EXPECT_EQ(lines[1], NoDeviceLine(MessageText(1, 26)));
  // Counts the lines that contain the phrase, wherever they stand, so a repeat further down is
  // found too.
  EXPECT_EQ(lines.filter(QStringLiteral("Settings are kept")).size(), 1);
  EXPECT_TRUE(QFile::exists(paths.SettingsFile));
}

TEST(Startup, FormShowRunsOnlyOnTheFirstShow) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  test->Show();
  // The count after the first show already includes the lines of the first load. If the start-up
  // work ran again, the log would grow past it.
  const int lines = LogLines(*test->Window).size();
  test->Window->hide();
  test->Window->show();
  ProcessEvents();
  EXPECT_EQ(LogLines(*test->Window).size(), lines);
}

TEST(DeviceTimer, RunsFromCreationAndTicksOnce) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  TMainForm& window = *test->Window;
  EXPECT_TRUE(window.DevTimer->isActive());
  EXPECT_EQ(window.DevTimer->interval(), 100);
  // Connected while the timer is still waiting. A tick needs the event loop, which next runs
  // inside wait, so the scan cannot slip by uncounted.
  QSignalSpy scans(&window, &TMainForm::scanRequested);
  ASSERT_TRUE(scans.wait(5000));
  EXPECT_EQ(scans.count(), 1);
  // After its tick the timer rests until a device change starts it again.
  EXPECT_FALSE(window.DevTimer->isActive());
}

TEST(DeviceTimer, OnlyDeviceNodeChangesRestartIt) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  TMainForm& window = *test->Window;
  // The timer already runs from creation. Only once it is stopped does an active timer show that
  // the notification started it.
  window.DevTimer->stop();
  for (int other : {0x8000, 0x8004, 0x0018, 0}) {
    window.HandleDeviceChange(other);
    EXPECT_FALSE(window.DevTimer->isActive()) << other;
  }
  window.HandleDeviceChange(DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(window.DevTimer->isActive());
  // The restarted timer must also lead to a scan, not merely be active.
  QSignalSpy scans(&window, &TMainForm::scanRequested);
  ASSERT_TRUE(scans.wait(5000));
  EXPECT_EQ(scans.count(), 1);
}

TEST(DeviceTimer, ABurstOfChangesLeadsToOneScan) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  TMainForm& window = *test->Window;
  QSignalSpy scans(&window, &TMainForm::scanRequested);
  // Each notification pushes the tick back, so none comes between them.
  for (int i = 0; i < 20; ++i) {
    window.HandleDeviceChange(DBT_DEVNODES_CHANGED);
  }
  // The wait ends at the first scan. The events processed after it let a second one that is
  // already due arrive, so that the count would show it.
  ASSERT_TRUE(scans.wait(5000));
  ProcessEvents();
  EXPECT_EQ(scans.count(), 1);
}

TEST(RestoreRequest, BringsTheWindowToTheFrontAndActiveAlsoFromMinimised) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  test->Show();
  TMainForm& window = *test->Window;
  // Another window of the session has the focus.
  QWidget other;
  // Without another active window the restored one might have the focus from the start, and the
  // checks would pass even if BringToFront did nothing.
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(window.isActiveWindow());

  window.BringToFront();
  // The window system grants activation later, so the test waits for it instead of asking at once.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_FALSE(window.isMinimized());

  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // Minimised only after the other window has the focus, so the second call must both restore the
  // window and activate it.
  window.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(window.isMinimized());
  window.BringToFront();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(Shutdown, SavesTheSettingsBeforeTheDevicesGo) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  test->Show();
  QString settingsWhenDevicesWent;
  int devicesCalls = 0;
  QObject::connect(test->Window.get(), &TMainForm::destroyingDevices, [&] {
    ++devicesCalls;
    // Reads the file at the very moment the devices are told to go. Reading it after Destroy could
    // not tell which of the two steps came first.
    settingsWhenDevicesWent = folder.ReadSettings();
  });
  test->Destroy();
  EXPECT_EQ(devicesCalls, 1);
  // The numbers are left, top, width and height, then automatic writing off, a log height of 165,
  // and logging to file and starting the application off.
  EXPECT_TRUE(settingsWhenDevicesWent.contains(QStringLiteral("MainForm=0,0,664,456,0,165,0,0")))
      << settingsWhenDevicesWent.toStdString();
}

// An exception that escapes an event handler is shown in the standard box,
// and the application goes on.
class TThrowingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    // Only the user event throws; other events take the normal path, so the object can still be
    // set up and destroyed.
    if (event->type() == QEvent::User) {
      throw std::runtime_error("handler failed");
    }
    return QObject::event(event);
  }
};

// Accepts the next modal message box once it is up, keeping its title and
// text.
void AcceptNextBox(QString& title, QString& text) {
  // Held by a shared pointer because the function schedules itself again after AcceptNextBox has
  // returned.
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [&title, &text, answer] {
    // A modal box runs an event loop of its own, so this timer still fires while the code that
    // opened the box is waiting for it to close.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Both texts are copied before the box is accepted, since its owner may destroy it
      // afterwards.
      title = box->windowTitle();
      text = box->text();
      box->accept();
    } else {
      // No box yet, so it looks again in 10 ms, and goes on until one appears. The caller must
      // therefore open a box while its two strings still exist.
      QTimer::singleShot(10, *answer);
    }
  };
  QTimer::singleShot(0, *answer);
}

TEST(Application, ShowsAnExceptionOfAHandlerAndGoesOn) {
  TThrowingObject object;
  QString title;
  QString text;
  // Arranged before the event is posted: once the box is up, ProcessEvents does not return until
  // someone closes it.
  AcceptNextBox(title, text);
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  ProcessEvents();
  EXPECT_EQ(title, QStringLiteral("Navrix Firmware Loader"));
  EXPECT_EQ(text, QStringLiteral("handler failed"));
  // Events are still delivered afterwards.
  bool ran = false;
  QTimer::singleShot(0, [&ran] { ran = true; });
  ProcessEvents();
  EXPECT_TRUE(ran);
}

// A program that fails its self-check, started from a menu, has only the box
// to tell why it does not come up.
TEST(SelfCheckFailure, TheBoxNamesTheProgramFile) {
  QString title;
  QString text;
  AcceptNextBox(title, text);
  const int savedLanguage = CurrentLanguage;
  // The box and the expected text must be made under the same language, so the old value is put
  // back only after both exist.
  CurrentLanguage = LanguageEnglish;
  // Markup characters in the path: the text must carry them letter for letter, neither dropped nor
  // escaped.
  const QString program = QStringLiteral("/opt/<b>nx</b>/nxfwloader");
  ShowSelfCheckFailureBox(program);
  const QString expected = QString::fromStdString(SelfCheckFailureText(program));
  CurrentLanguage = savedLanguage;
  EXPECT_EQ(title, QStringLiteral("Navrix Firmware Loader"));
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(text.contains(program + QStringLiteral(" is damaged or altered")))
      << text.toStdString();
}

// The box only where someone sees it: a box nobody sees would keep the
// program from ending.
TEST(SelfCheckFailure, ABoxOnlyWhereADisplayShowsIt) {
  const struct {
    // A null pointer means the variable is unset, an empty string that it is set to nothing. A
    // display counts only if DISPLAY or WAYLAND_DISPLAY has a value and the platform is not one
    // that draws nowhere: ":0" alone gives true, ":0" with "offscreen" gives false.
    const char* Display;
    const char* Wayland;
    const char* Platform;
    bool Expected;
  } cases[] = {
      {":0", nullptr, nullptr, true},    {nullptr, "wayland-0", nullptr, true},
      {":0", nullptr, "xcb", true},      {":0", nullptr, "offscreen", false},
      {":0", nullptr, "minimal", false}, {nullptr, nullptr, nullptr, false},
      {"", "", nullptr, false},
  };
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  QByteArray saved[3];
  bool wasSet[3];
  for (int i = 0; i < 3; ++i) {
    // Kept apart from the value, because restoring by value alone would turn an unset variable
    // into an empty one.
    wasSet[i] = qEnvironmentVariableIsSet(names[i]);
    saved[i] = qgetenv(names[i]);
  }
  for (const auto& c : cases) {
    // In the same order as names, since the loop below pairs the two arrays by index.
    const char* values[] = {c.Display, c.Wayland, c.Platform};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        // Removed, not just skipped, or the value from the previous case or from the real session
        // would still count.
        qunsetenv(names[i]);
      } else {
        qputenv(names[i], values[i]);
      }
    }
    EXPECT_EQ(DisplayAvailable(), c.Expected)
        << (c.Display ? c.Display : "-") << ' ' << (c.Wayland ? c.Wayland : "-") << ' '
        << (c.Platform ? c.Platform : "-");
  }
  // The checks above do not leave the test on failure, so this is reached and later tests find the
  // environment as it was.
  for (int i = 0; i < 3; ++i) {
    if (wasSet[i]) {
      qputenv(names[i], saved[i]);
    } else {
      qunsetenv(names[i]);
    }
  }
}

TEST(Shutdown, AWindowNeverShownWritesNoSettings) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  // Saving on close depends on the window having been shown. One that was only built has read no
  // settings, and writing then would put design defaults in the file.
  test->Destroy();
  EXPECT_FALSE(QFile::exists(folder.SettingsFile()));
}

}  // namespace
