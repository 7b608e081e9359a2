// SPDX-License-Identifier: Apache-2.0
// Device panels in the real window: where the bootloader pair sits for the
// width of the device area, how it follows a wider window, how the column of
// panels closes up, and the captions in Russian.
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <ostream>

#include "DeviceWindowFixture.h"
#include "app/EventLog.h"

namespace {

class PanelGeometryTest : public TDeviceWindowTest {
 protected:
  // Sizes the window so that the device area is `width` pixels wide. The
  // area is as wide as the window, so an area narrower than the window's
  // smallest width needs that limit lifted.
  bool SizeDeviceArea(int width) {
    TMainForm& window = *Window->Window;
    if (width < window.DevPanel->width()) {
      window.setMinimumWidth(0);
    }
    for (int attempt = 0; attempt < 5 && window.DevPanel->width() != width; ++attempt) {
      window.resize(window.width() + width - window.DevPanel->width(), window.height());
      ProcessEvents();
    }
    return window.DevPanel->width() == width;
  }

  // The window with its first (empty) scan done and the device area sized.
  void StartEmptyWindow(int devPanelWidth) {
    StartWindow();
    ASSERT_TRUE(WaitForScans());
    ASSERT_TRUE(Registry().Devices.empty());
    ASSERT_TRUE(SizeDeviceArea(devPanelWidth)) << (*Window)->DevPanel->width();
  }

  int RightGap(const QWidget& control) const {
    return control.parentWidget()->width() - control.x();
  }
};

struct TBootloaderPlace {
  int DevPanelWidth;
  int CaptionLeft;
  int ValueLeft;  // designed place; a wider caption pushes the value right
};

void PrintTo(const TBootloaderPlace& place, std::ostream* out) {
  *out << "device area " << place.DevPanelWidth;
}

int Right(const QWidget& control) {
  return control.x() + control.width();
}

// What a label needs to show its text whole.
int TextWidth(const QLabel& label) {
  return std::max(QFontMetrics(label.font()).horizontalAdvance(label.text()),
                  label.sizeHint().width());
}

class BootloaderPlaceTest : public PanelGeometryTest,
                            public ::testing::WithParamInterface<TBootloaderPlace> {};

// Short versions, so that the designed places can hold them where the font
// leaves the room; where it does not, the pair moves rather than being cut.
TEST_P(BootloaderPlaceTest, PairFollowsTheAreaWidthAndThenTheRightEdge) {
  const TBootloaderPlace& param = GetParam();
  StartEmptyWindow(param.DevPanelWidth);
  ASSERT_TRUE(Plug({"--serial", "5101", "--mode", "bootloader", "--firmware", "NX-1.00", "--loader",
                    "NX-1.05"}));
  ASSERT_TRUE(WaitForScans());
  TFWLoaderDevGroup* panel = Panel(5101);
  ASSERT_NE(panel, nullptr);
  ProcessEvents();

  EXPECT_EQ(panel->BootloaderCaption->parentWidget(), panel);
  EXPECT_EQ(panel->BootloaderValue->text(), QStringLiteral("NX-1.05"));
  // The group takes the area's width less its margins, 3 on each side.
  EXPECT_EQ(panel->width(), param.DevPanelWidth - 6);
  EXPECT_EQ(panel->height(), panel->heightForWidth(panel->width()));
  EXPECT_EQ(panel->x(), 3);
  EXPECT_EQ(panel->y(), 3);
  // The rows start at their designed top, or below the frame's caption when
  // it reaches further down; values sit on their captions' baseline.
  const QRect contents = panel->contentsRect();
  const int rowTop = std::max(16, contents.top());
  EXPECT_EQ(panel->SerialCaption->y(), rowTop);
  const QFontMetrics caption(panel->SerialCaption->font());
  const QFontMetrics value(panel->SerialValue->font());
  EXPECT_EQ(panel->SerialValue->y() + value.ascent(), rowTop + caption.ascent());

  // The designed place holds when the pair fits there: after the firmware
  // value, and with the whole bootloader value inside the frame.
  const int designedValue =
      std::max(param.ValueLeft, param.CaptionLeft + TextWidth(*panel->BootloaderCaption) + 4);
  const bool designFits =
      param.CaptionLeft >= Right(*panel->FirmwareValue) + 6 &&
      designedValue + TextWidth(*panel->BootloaderValue) <= contents.x() + contents.width();
  if (designFits) {
    EXPECT_EQ(panel->BootloaderCaption->pos(), QPoint(param.CaptionLeft, rowTop));
    EXPECT_EQ(panel->BootloaderValue->x(), designedValue);
  } else {
    // Moved left just enough for the value to show, or on a second row.
    const bool movedLeft = panel->BootloaderCaption->x() < param.CaptionLeft &&
                           Right(*panel->BootloaderValue) == contents.x() + contents.width();
    const bool wrapped = panel->BootloaderCaption->y() > panel->FirmwareCaption->y();
    EXPECT_TRUE(movedLeft || wrapped) << panel->BootloaderCaption->x();
  }
  EXPECT_GE(panel->BootloaderValue->x(), Right(*panel->BootloaderCaption))
      << "the value never runs into its caption";
  EXPECT_LE(Right(*panel->BootloaderValue), contents.x() + contents.width());

  // The button's right edge lies one pixel right of the progress bar's; the
  // status line runs from the bar's left up to 4 pixels before the button.
  const QRect bar = panel->ProgressBar->geometry();
  const QRect button = panel->UpdateButton->geometry();
  EXPECT_EQ(button.x() + button.width(), bar.x() + bar.width() + 1);
  // The button keeps its designed top, or 2 pixels below the lowest pair.
  int pairsBottom = 0;
  for (const QLabel* label :
       {panel->SerialCaption, panel->SerialValue, panel->FirmwareCaption, panel->FirmwareValue,
        panel->BootloaderCaption, panel->BootloaderValue}) {
    pairsBottom = std::max(pairsBottom, label->y() + label->height());
  }
  EXPECT_EQ(button.y(), std::max(37, pairsBottom + 2));
  EXPECT_EQ(button.size(), QSize(std::max(100, panel->UpdateButton->sizeHint().width()), 25));
  EXPECT_EQ(panel->StatusLabel->x(), bar.x());
  EXPECT_EQ(Right(*panel->StatusLabel) + 4, button.x());

  const int captionGap = RightGap(*panel->BootloaderCaption);
  const int valueGap = RightGap(*panel->BootloaderValue);
  const int buttonGap = RightGap(*panel->UpdateButton);
  ASSERT_TRUE(SizeDeviceArea(param.DevPanelWidth + 250));
  ProcessEvents();
  EXPECT_EQ(panel->width(), param.DevPanelWidth + 250 - 6);
  EXPECT_EQ(RightGap(*panel->UpdateButton), buttonGap);
  if (designFits) {
    EXPECT_EQ(RightGap(*panel->BootloaderCaption), captionGap);
    EXPECT_EQ(RightGap(*panel->BootloaderValue), valueGap);
    EXPECT_EQ(panel->BootloaderCaption->x(), param.CaptionLeft + 250);
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceArea, BootloaderPlaceTest,
                         ::testing::Values(TBootloaderPlace{600, 423, 569},
                                           // The window at its smallest width.
                                           TBootloaderPlace{664, 429, 575},
                                           TBootloaderPlace{900, 665, 811}),
                         [](const ::testing::TestParamInfo<TBootloaderPlace>& info) {
                           return "Width" + std::to_string(info.param.DevPanelWidth);
                         });

TEST_F(PanelGeometryTest, RemovingTheMiddlePanelMovesTheThirdUp) {
  ASSERT_TRUE(Plug({"--serial", "5201", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "5202", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "5203", "--mode", "bootloader"}));
  StartWindow();
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 3; }));
  ProcessEvents();
  ASSERT_EQ(Registry().Devices.size(), 3u);
  TFWLoaderDevGroup* first = Panel(5201);
  TFWLoaderDevGroup* middle = Panel(5202);
  TFWLoaderDevGroup* third = Panel(5203);
  ASSERT_TRUE(first && middle && third);
  // Stacked with 3 pixels around each: 96 apart for panels of the designed
  // 90, further where panels grew to fit their texts.
  EXPECT_EQ(first->y(), 3);
  EXPECT_EQ(middle->y(), first->y() + first->height() + 6);
  EXPECT_EQ(third->y(), middle->y() + middle->height() + 6);
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 3 * 96);
  const int middleTop = middle->y();

  ASSERT_TRUE(Bus.unplug("5202"));
  ASSERT_TRUE(WaitUntil([&] { return Entry(5202) == nullptr; }));
  ProcessEvents();
  EXPECT_EQ((*Window)->DevPanel->findChildren<TFWLoaderDevGroup*>().size(), 2);
  EXPECT_EQ(Panel(5203), third);
  EXPECT_EQ(third->y(), middleTop);
  EXPECT_EQ(first->y(), 3);
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 2 * 96);

  // A device arriving now joins the end of the column.
  ASSERT_TRUE(Plug({"--serial", "5204", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitUntil([&] { return Panel(5204) != nullptr; }));
  ProcessEvents();
  EXPECT_EQ(Panel(5204)->y(), third->y() + third->height() + 6);
}

TEST_F(PanelGeometryTest, FirmwareModePanelLeavesTheBootloaderValueEmpty) {
  ASSERT_TRUE(Plug({"--serial", "5301", "--mode", "firmware", "--firmware", "NXSV-10.70"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  TFWLoaderDevGroup* panel = Panel(5301);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->FirmwareValue->text(), QStringLiteral("NXSV-10.70"));
  EXPECT_TRUE(panel->BootloaderValue->text().isEmpty());
  EXPECT_FALSE(panel->UpdateButton->isEnabled());
}

// The panel's texts come from the catalogue in the language of the window.
class RussianPanelTest : public PanelGeometryTest {
 protected:
  void StartRussianWindow() {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=russian")});
    Window = MakeTestWindow(Folder);
    Spy = std::make_unique<QSignalSpy>(&Registry(), &TDeviceRegistry::scanFinished);
    Window->Show();
  }
  bool WaitForFirstScan() {
    QElapsedTimer timer;
    timer.start();
    while (Spy->count() == 0 && timer.elapsed() < 30000) {
      QTest::qWait(10);
    }
    return Spy->count() > 0;
  }
  std::unique_ptr<QSignalSpy> Spy;
};

TEST_F(RussianPanelTest, CaptionIsTheRussianWordFollowedByTheNumber) {
  ASSERT_TRUE(Plug({"--serial", "12345", "--mode", "bootloader", "--firmware", "NXSV-10.70",
                    "--loader", "NXSV-1.05"}));
  StartRussianWindow();
  ASSERT_TRUE(WaitForFirstScan());
  TFWLoaderDevGroup* panel = Panel(12345);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->title(), QStringLiteral("Прибор12345"));
  EXPECT_EQ(panel->SerialValue->text(), QStringLiteral("12345"));
  EXPECT_EQ(panel->SerialCaption->text().toStdString(), MessageText(LanguageRussian, 45));
  EXPECT_EQ(panel->UpdateButton->text().toStdString(), MessageText(LanguageRussian, 48));
  EXPECT_EQ(panel->StatusLabel->text().toStdString(), MessageText(LanguageRussian, 7));
  EXPECT_EQ(panel->FirmwareValue->text(), QStringLiteral("NXSV-10.70"));
  EXPECT_EQ(panel->BootloaderValue->text(), QStringLiteral("NXSV-1.05"));
  EXPECT_TRUE(panel->UpdateButton->isEnabled());
  // Every value keeps clear of its caption, whatever the caption's width.
  EXPECT_GE(panel->SerialValue->x(), panel->SerialCaption->x() + panel->SerialCaption->width());
  EXPECT_GE(panel->FirmwareValue->x(),
            panel->FirmwareCaption->x() + panel->FirmwareCaption->width());
}

}  // namespace
