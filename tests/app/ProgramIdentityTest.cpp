// SPDX-License-Identifier: Apache-2.0
// The window's own icon, drawn from the program's SVG at build time, and the
// desktop entry the application names, so that docks and task bars group
// its window under the menu entry's icon.
#include <gtest/gtest.h>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>

#include "AppTestSupport.h"
#include "app/ProgramIdentity.h"

namespace {

QString IconFile(int size) {
  return BuildDir() + QStringLiteral("/packaging/icons/%1x%1/apps/").arg(size) +
         QLatin1String(DesktopEntryId) + QStringLiteral(".png");
}

TEST(ProgramIdentity, TheWindowShowsTheProgramsOwnIcon) {
  TTestFolder folder;
  auto test = MakeTestWindow(folder);
  test->Show();
  const QIcon icon = test->Window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // The images the desktop gets too, pixel for pixel.
    const QImage installed(IconFile(size));
    ASSERT_FALSE(installed.isNull()) << IconFile(size).toStdString();
    EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32),
              installed.convertToFormat(QImage::Format_ARGB32))
        << size;
  }
  // Drawn, not blank: the board's blue and the arrow's orange are there.
  const QImage image = icon.pixmap(48, 48).toImage();
  bool blue = false;
  bool orange = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue = blue || (c.alpha() == 255 && c.blue() > 150 && c.red() < 100);
      orange = orange || (c.alpha() == 255 && c.red() > 200 && c.blue() < 100);
    }
  }
  EXPECT_TRUE(blue && orange);
}

// The name the desktop entry is installed by, with the window class that
// X11 docks match it by: the program's name, which is also the window's.
TEST(ProgramIdentity, TheApplicationNamesItsInstalledDesktopEntry) {
  ApplyProgramIdentity();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QLatin1String(DesktopEntryId));
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
  QFile entry(QStringLiteral(NXFW_SOURCE_DIR "/packaging/desktop/") +
              QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + QLatin1String(DesktopEntryId) + '\n'));
  EXPECT_TRUE(
      text.contains(QStringLiteral("\nStartupWMClass=") + QLatin1String(ProgramName) + '\n'));
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + QLatin1String(ProgramName) + ' '));
}

}  // namespace
