// Device panels in the real window: where the bootloader pair sits for the
// width of the device area, how it follows a wider window, how the column of
// panels closes up, and the captions in Russian.
#include <QElapsedTimer>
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

class BootloaderPlaceTest : public PanelGeometryTest,
                            public ::testing::WithParamInterface<TBootloaderPlace> {};

TEST_P(BootloaderPlaceTest, PairFollowsTheAreaWidthAndThenTheRightEdge) {
  const TBootloaderPlace& param = GetParam();
  StartEmptyWindow(param.DevPanelWidth);
  ASSERT_TRUE(Plug({"--serial", "5101", "--mode", "bootloader", "--loader", "NXSV-1.05"}));
  ASSERT_TRUE(WaitForScans());
  TFWLoaderDevGroup* panel = Panel(5101);
  ASSERT_NE(panel, nullptr);
  ProcessEvents();

  EXPECT_EQ(panel->BootloaderCaption->parentWidget(), panel);
  EXPECT_EQ(panel->BootloaderCaption->x(), param.CaptionLeft);
  EXPECT_EQ(panel->BootloaderCaption->y(), 16);
  EXPECT_GE(panel->BootloaderValue->x(), param.ValueLeft);
  EXPECT_GE(panel->BootloaderValue->x(),
            panel->BootloaderCaption->x() + panel->BootloaderCaption->width())
      << "the value never runs into its caption";
  EXPECT_EQ(panel->BootloaderValue->y(), 19);
  EXPECT_EQ(panel->BootloaderValue->text(), QStringLiteral("NXSV-1.05"));
  // The group takes the area's width less its margins, 3 on each side.
  EXPECT_EQ(panel->width(), param.DevPanelWidth - 6);
  EXPECT_EQ(panel->height(), 90);
  EXPECT_EQ(panel->x(), 3);
  EXPECT_EQ(panel->y(), 3);
  // The button's right edge lies one pixel right of the progress bar's.
  const QRect bar = panel->ProgressBar->geometry();
  const QRect button = panel->UpdateButton->geometry();
  EXPECT_EQ(button.x() + button.width(), bar.x() + bar.width() + 1);
  EXPECT_EQ(button.y(), 37);
  EXPECT_EQ(button.size(), QSize(100, 25));
  EXPECT_EQ(panel->StatusLabel->x(), bar.x());
  EXPECT_EQ(panel->StatusLabel->width(), button.x() - 4);

  const int captionGap = RightGap(*panel->BootloaderCaption);
  const int valueGap = RightGap(*panel->BootloaderValue);
  const int buttonGap = RightGap(*panel->UpdateButton);
  ASSERT_TRUE(SizeDeviceArea(param.DevPanelWidth + 250));
  ProcessEvents();
  EXPECT_EQ(panel->width(), param.DevPanelWidth + 250 - 6);
  EXPECT_EQ(RightGap(*panel->BootloaderCaption), captionGap);
  EXPECT_EQ(RightGap(*panel->BootloaderValue), valueGap);
  EXPECT_EQ(RightGap(*panel->UpdateButton), buttonGap);
  EXPECT_EQ(panel->BootloaderCaption->x(), param.CaptionLeft + 250);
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
  ASSERT_TRUE(WaitForScans());
  ProcessEvents();
  ASSERT_EQ(Registry().Devices.size(), 3u);
  TFWLoaderDevGroup* first = Panel(5201);
  TFWLoaderDevGroup* middle = Panel(5202);
  TFWLoaderDevGroup* third = Panel(5203);
  ASSERT_TRUE(first && middle && third);
  EXPECT_EQ(first->y(), 3);
  EXPECT_EQ(middle->y(), first->y() + 96);
  EXPECT_EQ(third->y(), middle->y() + 96);
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 3 * 96);
  const int middleTop = middle->y();

  ASSERT_TRUE(Bus.unplug("5202"));
  ASSERT_TRUE(WaitForScans());
  ProcessEvents();
  EXPECT_EQ(Entry(5202), nullptr);
  EXPECT_EQ((*Window)->DevPanel->findChildren<TFWLoaderDevGroup*>().size(), 2);
  EXPECT_EQ(Panel(5203), third);
  EXPECT_EQ(third->y(), middleTop);
  EXPECT_EQ(first->y(), 3);
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 2 * 96);

  // A device arriving now joins the end of the column.
  ASSERT_TRUE(Plug({"--serial", "5204", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitForScans());
  ProcessEvents();
  ASSERT_NE(Panel(5204), nullptr);
  EXPECT_EQ(Panel(5204)->y(), third->y() + 96);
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
