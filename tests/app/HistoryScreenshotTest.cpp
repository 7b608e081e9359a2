// SPDX-License-Identifier: Apache-2.0
// Pictures of the History window with its chart, in each language, on a real
// display under a real window manager (run by run-under-wm), kept under
// ${NXFW_BUILD_DIR}/artifacts/ for a person to look at.
#include <gtest/gtest.h>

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
  ASSERT_FALSE(SaveArtifact(picture, QLatin1String(GetParam().File)).isEmpty());
  // The chart's bars are there: its green and its red.
  const TTonePixels tones = CountTonePixels(picture);
  EXPECT_GT(tones.Red, 500);
  EXPECT_GT(tones.Green, 500);
}

INSTANTIATE_TEST_SUITE_P(Languages, HistoryPicture,
                         ::testing::Values(TShot{LanguageEnglish, "history-window-english.png"},
                                           TShot{LanguageRussian, "history-window-russian.png"}),
                         [](const auto& info) {
                           return std::string(info.param.Language == LanguageEnglish ? "English"
                                                                                     : "Russian");
                         });

}  // namespace
