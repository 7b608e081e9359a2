// SPDX-License-Identifier: Apache-2.0
#include "OverviewSupport.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QScrollBar>
#include <QToolButton>

#include "devices/DeviceOverview.h"
#include "devices/DevicePanels.h"
#include "devices/DeviceTile.h"
#include "firmware/FirmwareImageBuilder.h"

// Each of the two client sizes lands in its own slot of the window's settings line: 1024×768 gives
// "MainForm=0,0,1024,768,0,165,0,0". The 0 after the height leaves automatic updating off, so a
// device in its bootloader stays waiting until a test clicks its button.
void TOverviewTest::StartReading(const QString& language, const QSize& client,
                                 const QStringList& settings) {
  const QString image = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Body(2, -1, 0, 0x61));
  StartWindow(
      QStringList{
          QStringLiteral("MainForm=0,0,%1,%2,0,165,0,0").arg(client.width()).arg(client.height())} +
          settings,
      {QStringLiteral("externfirmware")}, language);
  (*Window)->edFWFile->setEditText(image);
  (*Window)->btnFwLoad->click();
}

// The lookup goes through the device list, so it gives null for a device that has gone away even
// while its tile still shows. A test that follows a tile past an unplug has to take the pointer
// beforehand.
TDeviceTile* TOverviewTest::Tile(std::int32_t serialNumber) {
  TDevEntry* entry = Entry(serialNumber);
  return entry == nullptr ? nullptr : (*Window)->Panels().TileOf(*entry);
}

TDeviceOverview& TOverviewTest::Overview() const {
  return *(*Window)->DeviceOverview;
}

void TOverviewTest::ResizeClient(const QSize& client) {
  (*Window)->resize(client);
  // The new size reaches the layouts through events. Without this, geometry read right after the
  // call could still be the old one.
  ProcessEvents();
}

namespace {

// `rect` and `tile` must share one coordinate system, here the tile's own. An empty text passes
// whatever its rectangle is, since a tile without a mark or percentage has nothing to cut.
void ExpectFits(const QFont& font, const QString& text, const QRect& rect, const QRect& tile,
                const std::string& what) {
  SCOPED_TRACE(what + " \"" + text.toStdString() + "\"");
  if (text.isEmpty()) {
    return;
  }
  const QFontMetrics metrics(font);
  EXPECT_LE(metrics.horizontalAdvance(text), rect.width());
  EXPECT_LE(metrics.height(), rect.height());
  EXPECT_TRUE(tile.contains(rect))
      << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

}  // namespace

int StrongRedPixels(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  int red = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      // The comparison adds 1 or 0. All three limits must hold: (210, 50, 50) counts, while a
      // paler (255, 80, 80) does not.
      red += qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
    }
  }
  return red;
}

// A failed ASSERT leaves only this function; the calling test goes on with its next line.
void ExpectTilesReadable(const TMainForm& window, bool allInSight) {
  const TDeviceOverview& overview = *window.DeviceOverview;
  ASSERT_TRUE(overview.isVisible());
  // Between the file box and the device area, inside the window.
  EXPECT_TRUE(window.rect().contains(overview.geometry()));
  EXPECT_GE(overview.y(), window.gbFile->geometry().bottom());
  EXPECT_LE(overview.geometry().bottom(), window.Panel1->y());

  const QWidget* viewport = overview.viewport();
  std::vector<QRect> placed;
  for (const TDeviceTile* tile : overview.Tiles()) {
    SCOPED_TRACE("tile " + tile->Caption().toStdString() + ": " + tile->StateText().toStdString());
    ASSERT_TRUE(tile->isVisible());
    // Mapping to the viewport takes the scroll position into account, so a tile scrolled out of
    // sight gets a rectangle outside it and is still checked for overlap.
    const QRect inViewport(tile->mapTo(viewport, QPoint()), tile->size());
    if (allInSight) {
      EXPECT_TRUE(viewport->rect().contains(inViewport));
    }
    // Comparing with the earlier tiles alone meets each pair once: the third tile is checked
    // against two.
    for (const QRect& other : placed) {
      EXPECT_FALSE(other.intersects(inViewport));
    }
    placed.push_back(inViewport);

    const QRect own = tile->rect();
    // The mark is measured in an italic copy of the tile's font, whose widths can differ from the
    // upright one.
    QFont italic(tile->font());
    italic.setItalic(true);
    ExpectFits(tile->CaptionFont(), tile->Caption(), tile->CaptionRect(), own, "caption");
    ExpectFits(italic, tile->MarkText(), tile->MarkRect(), own, "mark");
    ExpectFits(tile->StateFont(), tile->StateText(), tile->StateRect(), own, "state");
    ExpectFits(tile->StateFont(), tile->PercentText(), tile->PercentRect(), own, "percent");
    EXPECT_FALSE(tile->CaptionRect().intersects(tile->MarkRect()));
    EXPECT_FALSE(tile->StateRect().intersects(tile->PercentRect()));
    EXPECT_FALSE(tile->CaptionRect().intersects(tile->StateRect()));
  }
  const QToolButton* clear = overview.ClearButton();
  if (clear->isVisible()) {
    const QRect inViewport(clear->mapTo(viewport, QPoint()), clear->size());
    for (const QRect& tile : placed) {
      EXPECT_FALSE(tile.intersects(inViewport)) << "clear button";
    }
    // A layout may squeeze a button below the width it asks for, which would cut its text without
    // any overlap to show for it.
    EXPECT_GE(clear->width(), clear->sizeHint().width()) << "its text is cut";
    if (allInSight) {
      EXPECT_TRUE(viewport->rect().contains(inViewport)) << "clear button";
    }
  }
  if (allInSight) {
    // A maximum of 0 means the scroll bar has no range, so the whole grid fits the viewport's
    // height.
    EXPECT_EQ(overview.verticalScrollBar()->maximum(), 0)
        << "overview " << overview.width() << "x" << overview.height() << ", viewport "
        << viewport->width() << "x" << viewport->height() << ", grid " << overview.widget()->width()
        << "x" << overview.widget()->height() << ", needed "
        << overview.NeededHeight(overview.width()) << ", tiles "
        << overview.Tiles().front()->width() << "x" << overview.Tiles().front()->height();
  }
}
