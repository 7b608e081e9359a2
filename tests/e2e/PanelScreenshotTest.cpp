// SPDX-License-Identifier: Apache-2.0
// Pictures of the window with 1, 3 and 8 emulated devices in each language,
// kept under ${NXFW_BUILD_DIR}/artifacts/ for a person to look at: one update
// done, one failed, one taken while it runs (closing the window then stops
// it), the others waiting; the window's title is drawn above the picture as
// a window manager would.
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "UpdateTestSupport.h"

namespace {

struct TScene {
  const char* Language;
  int Devices;
  QSize Client;
};

void PrintTo(const TScene& scene, std::ostream* out) {
  *out << scene.Devices << " devices, " << scene.Language;
}

QString FileName(const TScene& scene) {
  return QStringLiteral("panels-%1-%2-%3x%4.png")
      .arg(scene.Devices)
      .arg(QLatin1String(scene.Language))
      .arg(scene.Client.width())
      .arg(scene.Client.height());
}

// The window's picture under a strip that carries its title.
QImage WithTitle(const QImage& window, const QString& title) {
  const QFont font(QStringLiteral("Tahoma"), 10, QFont::Bold);
  const int strip = QFontMetrics(font).height() + 8;
  QImage picture(window.width(), window.height() + strip, QImage::Format_RGB32);
  picture.fill(QColor(60, 70, 90));
  QPainter painter(&picture);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(8, 0, window.width() - 16, strip), Qt::AlignVCenter | Qt::AlignLeft,
                   title);
  painter.drawImage(0, strip, window);
  return picture;
}

class PanelScreenshot : public TUpdateTest, public ::testing::WithParamInterface<TScene> {};

TEST_P(PanelScreenshot, IsStoredAsAnArtifact) {
  const TScene& scene = GetParam();
  // The last three are the ones that change, so that they show together:
  // one written (its firmware was older), one written while the picture is
  // taken, one that fails, being locked. The fifth is in its firmware.
  const int count = scene.Devices;
  const int done = std::max(count - 3, 0);
  const int running = std::max(count - 2, 0);
  const int failing = count > 1 ? count - 1 : -1;
  std::vector<std::int32_t> serials;
  for (int i = 0; i < count; ++i) {
    serials.push_back(410001 + i);
    // The longest version texts.
    ASSERT_TRUE(Plug({"--serial", std::to_string(serials.back()), "--mode",
                      i == 4 ? "firmware" : "bootloader", "--firmware",
                      i == done ? "NXSV-10.65" : "NXSV-10.71;", "--loader", "NXSV-1.05TR"}));
  }
  StartWindow({QStringLiteral("MainForm=0,0,%1,%2,0,165,0,0")
                   .arg(scene.Client.width())
                   .arg(scene.Client.height())},
              {}, QLatin1String(scene.Language));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == serials.size(); }));

  Panel(serials[static_cast<std::size_t>(done)])->UpdateButton->click();
  int expected = 1;
  if (failing >= 0) {
    const std::int32_t serial = serials[static_cast<std::size_t>(failing)];
    ASSERT_TRUE(Bus.setFaults(std::to_string(serial), {"locked"}));
    Panel(serial)->UpdateButton->click();
    ++expected;
  }
  ASSERT_TRUE(WaitForUpdates(expected, 120000));
  ProcessEvents();

  QImage picture;
  TFWLoaderDevGroup* panel = Panel(serials[static_cast<std::size_t>(running)]);
  ASSERT_NE(panel, nullptr);
  // The picture lives in this function: the watch ends with it, before the
  // window closes and stops the update.
  const QMetaObject::Connection watch =
      QObject::connect(panel->ProgressBar, &QProgressBar::valueChanged, panel, [&](int value) {
        if (picture.isNull() && value >= 40) {
          picture = WithTitle((*Window)->grab().toImage(), (*Window)->windowTitle());
        }
      });
  panel->UpdateButton->click();
  const bool taken = WaitUntil([&] { return !picture.isNull(); }, 120000);
  QObject::disconnect(watch);
  ASSERT_TRUE(taken);

  const QString folder = BuildDir() + QStringLiteral("/artifacts");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QLatin1Char('/') + FileName(scene);
  ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PanelScreenshot,
    ::testing::Values(TScene{"english", 1, {664, 456}}, TScene{"russian", 1, {664, 456}},
                      TScene{"english", 3, {664, 456}}, TScene{"russian", 3, {664, 456}},
                      TScene{"english", 8, {664, 456}}, TScene{"russian", 8, {664, 456}},
                      TScene{"english", 8, {1270, 870}}, TScene{"russian", 8, {1270, 870}}),
    [](const auto& info) {
      return std::string(info.param.Language) + std::to_string(info.param.Devices) + "Devices" +
             std::to_string(info.param.Client.width());
    });

}  // namespace
