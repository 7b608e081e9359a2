// SPDX-License-Identifier: Apache-2.0
// The driver libraries at start-up, with the real loading: the test program
// runs once per library set (NXFW_EXPECT_DRIVERS: none, ftdi, nxusb, both),
// with LD_LIBRARY_PATH naming a folder that holds just that set.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "core/IniFile.h"
#include "link/DriverApi.h"

// Each library set is its own test program; DRIVER_SUITE names its suite
// (DriversNone, DriversFtdi, ...) so that the four register apart.
#ifndef DRIVER_SUITE
#define DRIVER_SUITE DriverLibraries
#endif

namespace {

QString Expected() {
  return qEnvironmentVariable("NXFW_EXPECT_DRIVERS");
}

// With the program's serial link turned off, the libraries alone reach
// devices: what is missing is said, and without both the program ends.
TEST(DRIVER_SUITE, StartUpReportsWhatIsMissing) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("[LINK]"), QStringLiteral("KernelSerial=0")});
  auto test = MakeTestWindow(folder);
  test->Show();
  TMainForm& window = *test->Window;
  const QString expected = Expected();
  ASSERT_FALSE(expected.isEmpty()) << "NXFW_EXPECT_DRIVERS is not set";
  const bool ftdi = expected == QLatin1String("ftdi") || expected == QLatin1String("both");
  const bool nxusb = expected == QLatin1String("nxusb") || expected == QLatin1String("both");
  EXPECT_EQ(FtdiApi.Module != nullptr, ftdi);
  EXPECT_EQ(NxUsbApi.Module != nullptr, nxusb);

  // The carried image is loaded first, then the libraries.
  QStringList lines = LogLines(window);
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], NoDeviceLine(MessageText(1, 26)));
  lines = lines.mid(3);
  if (!ftdi && !nxusb) {
    ASSERT_EQ(test->Boxes.size(), 1u);
    EXPECT_EQ(test->Boxes[0].Title, QStringLiteral("Navrix Firmware Loader"));
    EXPECT_EQ(test->Boxes[0].Text, QString::fromUtf8(MessageText(1, 2)));
    // Behind the box, one red line names the files and where to put them:
    // beside the program, which has no installed library folder.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("libftd2xx.so, libNXUSB.so")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("Put them into %1,").arg(QCoreApplication::applicationDirPath())))
        << lines[0].toStdString();
    EXPECT_EQ(LogLineColour(window, 3), QColor(255, 0, 0));
    // After the box the window closes; the settings are still written.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Closing());
    test->Destroy();
    EXPECT_TRUE(TIniFile(folder.SettingsFile())
                    .KeyExists(QStringLiteral("COMMON"), QStringLiteral("MainForm")));
    return;
  }
  EXPECT_TRUE(test->Boxes.empty());
  EXPECT_TRUE(window.isVisible());
  if (ftdi && nxusb) {
    EXPECT_TRUE(lines.isEmpty());
  } else {
    // At most one of the two lines, in red, without a device number.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], NoDeviceLine(MessageText(1, ftdi ? 1 : 0)));
    EXPECT_EQ(LogLineColour(window, 3), QColor(255, 0, 0));
  }
}

// With the serial link (the default) FTDI devices need no library: a missing
// FTDI library is no longer a fault, and the program never ends for want of
// libraries; the log says once which link serves FTDI devices.
TEST(DRIVER_SUITE, TheSerialLinkServesFtdiDevicesWithoutTheLibrary) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
  auto test = MakeTestWindow(folder);
  test->Show();
  TMainForm& window = *test->Window;
  const bool ftdi = FtdiApi.Module != nullptr;
  const bool nxusb = NxUsbApi.Module != nullptr;
  EXPECT_TRUE(test->Boxes.empty());
  EXPECT_TRUE(window.isVisible());
  QStringList expected;
  if (!nxusb) {
    expected << NoDeviceLine(MessageText(1, 1));
  }
  expected << NoDeviceLine(MessageText(1, ftdi ? 91 : 90));
  EXPECT_EQ(LogLines(window).mid(3), expected);
  const int linkLine = 3 + static_cast<int>(expected.size()) - 1;
  EXPECT_EQ(LogLineColour(window, linkLine), QColor(0, 0, 0));
}

#ifdef NXFW_NO_DRIVER_LIBRARIES
// The real message box, as the user sees it, in Russian.
TEST(DRIVER_SUITE, NoLibraryShowsTheErrorBoxThenCloses) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=russian"),
                        QStringLiteral("[LINK]"), QStringLiteral("KernelSerial=0")});
  TMainFormOptions options;
  options.Paths = folder.Paths();
  TMainForm window({}, std::move(options));
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool scannedMeanwhile = false;
  QObject::connect(&window, &TMainForm::scanRequested, [&] { scannedMeanwhile = true; });
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [&, answer] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      // The device timer ticks while the box is open.
      if (!scannedMeanwhile) {
        QTimer::singleShot(20, *answer);
        return;
      }
      box->accept();
    } else {
      QTimer::singleShot(10, *answer);
    }
  };
  QTimer::singleShot(0, *answer);
  window.show();
  ProcessEvents();
  EXPECT_EQ(title, QStringLiteral("Navrix Firmware Loader"));
  EXPECT_EQ(text, QString::fromUtf8(MessageText(0, 2)));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(scannedMeanwhile);
  EXPECT_FALSE(window.isVisible());
}
#endif

}  // namespace
