// SPDX-License-Identifier: Apache-2.0
// Pictures of the real window in each language, kept under
// ${NXFW_BUILD_DIR}/artifacts/ for a person to look at.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QImage>
#include <QPixmap>

#include "AppTestSupport.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

// Photographs the real main window and stores each picture as a file that a person can open. A
// case picks the language, the file name and whether a firmware image is passed on the command
// line. The language goes into the settings file and the image into the arguments before the
// window is made, since both are read at start-up. After a few log lines the window is grabbed,
// checked for size, saved and searched for coloured text.
struct TShot {
  const char* Language;
  const char* File;
  bool Extern;
};

class WindowPicture : public ::testing::TestWithParam<TShot> {};

TEST_P(WindowPicture, IsStoredAsAnArtifact) {
  const TShot& shot = GetParam();
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"),
                        QStringLiteral("Language=%1").arg(QLatin1String(shot.Language))});
  QStringList arguments;
  if (shot.Extern) {
    // The image is made here, with 512 data bytes of value 1, so the picture needs no firmware
    // file from outside the test folder.
    const QString image = folder.WriteFile(
        QStringLiteral("nxsv-10.80.eraw"),
        BuildFirmwareImage("NXSV-10.80", "21.03.2021 09:08:07", std::vector<std::uint8_t>(512, 1)));
    arguments << image;
  }
  auto test = MakeTestWindow(folder, arguments);
  test->Show();
  TMainForm& window = *test->Window;
  // Normal, success and error lines together, so that the picture shows each of these kinds in the
  // log.
  window.LogDeviceFormat(ltNormal, 1234567, 7);
  window.LogDeviceFormat(ltNormal, 1234567, 8, std::string("NXSV-10.71;"));
  window.LogDeviceFormat(ltSuccess, 1234567, 24);
  window.LogDeviceFormat(ltError, 89, 23, 1500, 5, 3);
  ProcessEvents();

  const QImage picture = window.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  // The grab is in device pixels and the window size is not: at a ratio of 2, a window 664 wide
  // gives a picture 1328 wide.
  EXPECT_EQ(picture.size() / picture.devicePixelRatio(), window.size());
  const QString path = SaveArtifact(picture, QLatin1String(shot.File));
  ASSERT_FALSE(path.isEmpty()) << shot.File;
  // A finished window shows its log in colour: red and green text is there.
  const TTonePixels tones = CountTonePixels(picture);
  EXPECT_GT(tones.Red, 0);
  EXPECT_GT(tones.Green, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowPicture,
                         ::testing::Values(TShot{"english", "main-window-english.png", false},
                                           TShot{"russian", "main-window-russian.png", false},
                                           TShot{"english", "main-window-english-file.png", true},
                                           TShot{"russian", "main-window-russian-file.png", true}),
                         [](const auto& info) {
                           // Each language occurs twice, and test names must be unique, so the
                           // source of the firmware is added: englishResource, englishFile.
                           return std::string(info.param.Language) +
                                  (info.param.Extern ? "File" : "Resource");
                         });

}  // namespace
