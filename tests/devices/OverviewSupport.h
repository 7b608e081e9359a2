// SPDX-License-Identifier: Apache-2.0
// What the overview tests share: a window with the overview's tiles in many
// states, and the check that every tile's texts show whole and no two tiles
// overlap.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "UpdateTestSupport.h"

class TDeviceOverview;
class TDeviceTile;

class TOverviewTest : public TUpdateTest {
 protected:
  // The window in external mode with a small image read, in `language`;
  // `settings` lines join the COMMON section's.
  void StartReading(const QString& language, const QSize& client = {664, 456},
                    const QStringList& settings = {});
  // The tile of the listed device with this number, or null.
  TDeviceTile* Tile(std::int32_t serialNumber);
  TDeviceOverview& Overview() const;
  // Resizes the client area and lets the window lay itself out.
  void ResizeClient(const QSize& client);
};

// Pixels of a strong red, as a failed tile's frame and word have.
int StrongRedPixels(const QImage& picture);

// Every tile's caption, mark, state word and percentage fit the rectangles
// they are drawn in, which lie inside the tile without overlapping; no two
// tiles (nor the clear button) overlap; the overview lies between the file
// box and the device area. `allInSight`: every tile shows whole in the
// overview's viewport, without scrolling.
void ExpectTilesReadable(const TMainForm& window, bool allInSight);
