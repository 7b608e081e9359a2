// Pictures of the History window with its chart, in each language, on a real
// display under a real window manager (run by run-under-wm), kept under
// ${NXFW_BUILD_DIR}/artifacts/ for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "AppTestSupport.h"
#include "HistoryViewSupport.h"
#include "messages/Language.h"

namespace {

struct TShot {
  int Language;
  const char* File;
};

class HistoryPicture : public ::testing::TestWithParam<TShot> {};

TEST_P(HistoryPicture, IsStoredAsAnArtifact) {
  CurrentLanguage = GetParam().Language;
  TTestFolder folder;
  const QString file = folder.File(QStringLiteral("history.sqlite"));
  ASSERT_TRUE(WriteThroughHistory(file, BenchRecords()));
  THistoryWindow window(ViewOptions(file));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ProcessEvents();
  QTest::qWait(200);  // the chart's scene is laid out on the first paint

  // The whole frame, title bar included, as the window manager shows it.
  const QRect frame = window.frameGeometry();
  const QImage picture =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  ASSERT_FALSE(picture.isNull());
  const QString folderPath = BuildDir() + QStringLiteral("/artifacts");
  ASSERT_TRUE(QDir().mkpath(folderPath));
  const QString path = folderPath + QLatin1Char('/') + QLatin1String(GetParam().File);
  ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
  // The chart's bars are there: its green and its red.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  int red = 0;
  int green = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      red += qRed(pixel) > 180 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
      green += qGreen(pixel) > 130 && qRed(pixel) < 40 && qBlue(pixel) < 40;
    }
  }
  EXPECT_GT(red, 500);
  EXPECT_GT(green, 500);
}

INSTANTIATE_TEST_SUITE_P(Languages, HistoryPicture,
                         ::testing::Values(TShot{LanguageEnglish, "history-window-english.png"},
                                           TShot{LanguageRussian, "history-window-russian.png"}),
                         [](const auto& info) {
                           return std::string(info.param.Language == LanguageEnglish ? "English"
                                                                                     : "Russian");
                         });

}  // namespace
