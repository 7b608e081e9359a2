// SPDX-License-Identifier: Apache-2.0
// Every text of every device panel readable in the real window: whole by its
// font's measure, clear of the other controls and inside the frame, at the
// window's smallest width and wider, in both languages, with the longest
// version texts and status lines. And the firmware-file group leaves no
// empty band where its file controls are hidden.
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <ostream>

#include "DeviceWindowFixture.h"

namespace {

// The longest status line of the catalogue in the current language.
std::string LongestStatus() {
  std::string longest;
  for (const int message : {7, 13, 16, 18, 19, 20, 24}) {
    const std::string text = message == 20 ? FormatMessage(20, -2147483647)
                                           : std::string(MessageText(CurrentLanguage, message));
    if (QString::fromStdString(text).size() > QString::fromStdString(longest).size()) {
      longest = text;
    }
  }
  return longest;
}

// The size a control's text needs, by the control's own font.
QSize TextNeeds(const QWidget& control) {
  const QFontMetrics metrics(control.font());
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    const int flags =
        static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const int width = label->wordWrap() ? label->width() : 1 << 20;
    return label->text().isEmpty()
               ? QSize()
               : metrics.boundingRect(QRect(0, 0, width, 1 << 20), flags, label->text()).size();
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    return button->sizeHint();
  }
  if (const auto* bar = qobject_cast<const QProgressBar*>(&control)) {
    return {metrics.horizontalAdvance(bar->text()), metrics.height()};
  }
  return {};
}

void ExpectReadable(const TFWLoaderDevGroup& panel) {
  SCOPED_TRACE(panel.title().toStdString() + " " + std::to_string(panel.width()) + " wide");
  const std::vector<const QWidget*> controls = {
      panel.SerialCaption, panel.SerialValue,       panel.FirmwareCaption,
      panel.FirmwareValue, panel.BootloaderCaption, panel.BootloaderValue,
      panel.StatusLabel,   panel.UpdateButton,      panel.ProgressBar};
  const QRect contents = panel.contentsRect();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QWidget& control = *controls[i];
    const QRect place = control.geometry();
    const QSize needs = TextNeeds(control);
    EXPECT_LE(needs.width(), place.width()) << "control " << i << " cut off";
    EXPECT_LE(needs.height(), place.height()) << "control " << i << " cut off";
    if (!place.isEmpty()) {
      EXPECT_TRUE(contents.contains(place)) << "control " << i << " over the frame";
    }
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(place.intersects(controls[j]->geometry()))
          << "controls " << i << " and " << j << " overlap";
    }
  }
  // The panel is as tall as its rows need, not squeezed by the column.
  EXPECT_EQ(panel.height(), panel.heightForWidth(panel.width()));
}

struct TTextsCase {
  const char* Language;
  int WindowWidth;
};

void PrintTo(const TTextsCase& c, std::ostream* out) {
  *out << c.Language << ", " << c.WindowWidth << " wide";
}

class PanelTexts : public TDeviceWindowTest, public ::testing::WithParamInterface<TTextsCase> {};

TEST_P(PanelTexts, AreWholeAndClearOfEachOtherAtEveryWidth) {
  const TTextsCase& c = GetParam();
  ASSERT_TRUE(Plug({"--serial", "2147483", "--mode", "bootloader", "--firmware", "NXSV-10.71;",
                    "--loader", "NXSV-1.05TR"}));
  ASSERT_TRUE(Plug({"--serial", "2147484", "--mode", "bootloader", "--firmware", "NXSV-1.05TR",
                    "--loader", "NXSV-10.71;"}));
  ASSERT_TRUE(Plug({"--serial", "2147485", "--mode", "firmware", "--firmware", "NXSV-10.71;"}));
  StartWindow({QStringLiteral("MainForm=0,0,%1,600,0,165,0,0").arg(c.WindowWidth)}, {},
              QLatin1String(c.Language));
  ASSERT_TRUE(WaitForScans());
  ASSERT_EQ(Registry().Devices.size(), 3u);
  TMainForm& window = *Window->Window;
  ASSERT_EQ(window.width(), c.WindowWidth);
  window.SetDeviceStatus(*Entry(2147483), LongestStatus(), ltError);
  ProcessEvents();
  EXPECT_EQ(Panel(2147483)->FirmwareValue->text(), QStringLiteral("NXSV-10.71;"));
  EXPECT_EQ(Panel(2147483)->BootloaderValue->text(), QStringLiteral("NXSV-1.05TR"));

  // Built at this width, then shown at the others from the smallest up.
  for (const int width : {c.WindowWidth, 664, 700, 800, 1000, 1280, 1600}) {
    window.resize(width, window.height());
    ProcessEvents();
    ASSERT_EQ(window.width(), width);
    for (const auto& entry : Registry().Devices) {
      ExpectReadable(*PanelOf(*entry));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Window, PanelTexts,
                         ::testing::Values(TTextsCase{"english", 664}, TTextsCase{"english", 800},
                                           TTextsCase{"english", 1280}, TTextsCase{"russian", 664},
                                           TTextsCase{"russian", 800}, TTextsCase{"russian", 1280}),
                         [](const auto& info) {
                           return std::string(info.param.Language) +
                                  std::to_string(info.param.WindowWidth);
                         });

class FileGroup : public TDeviceWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FileGroup, TakesRoomOnlyForTheControlsItShows) {
  const bool externMode = GetParam();
  StartWindow({}, externMode ? QStringList{QStringLiteral("externfirmware")} : QStringList{});
  const TMainForm& window = *Window->Window;
  EXPECT_EQ(window.edFWFile->isVisible(), externMode);
  // The first row shown starts right below the frame's caption, and the
  // group ends right below its last row.
  const QRect contents = window.gbFile->contentsRect();
  const QWidget* firstRow = externMode ? static_cast<QWidget*>(window.btnFwOpen)
                                       : static_cast<QWidget*>(window.lblFileDate);
  EXPECT_GE(firstRow->y(), contents.top());
  EXPECT_LT(firstRow->y() - contents.top(), 20) << "an empty band above the first row";
  EXPECT_LT(contents.bottom() - window.cbWritelogToFile->geometry().bottom(), 10);
  for (const QObject* child : window.gbFile->children()) {
    const auto* control = qobject_cast<const QWidget*>(child);
    if (control != nullptr && control->isVisible()) {
      EXPECT_TRUE(contents.contains(control->geometry())) << control->objectName().toStdString();
    }
  }
  // The device area starts below the group.
  EXPECT_GE(window.Panel1->y(), window.gbFile->geometry().bottom());
}

INSTANTIATE_TEST_SUITE_P(Window, FileGroup, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("ExternalFile") : std::string("CarriedImage");
});

}  // namespace
