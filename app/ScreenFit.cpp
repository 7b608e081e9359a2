// SPDX-License-Identifier: Apache-2.0
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

// Picks the screen a window frame belongs to, then cuts and moves the frame to fit there.
// FitOnScreen adds the frame margins to the client size, has TargetScreen choose, and returns a
// client size without them. An empty list must not reach TargetScreen, which reads the first
// element at once.
QRect TargetScreen(const QRect& outer, const std::vector<QRect>& screens) {
  const QRect* best = &screens.front();
  long bestArea = -1;
  long bestDistance = -1;
  for (const QRect& screen : screens) {
    const QRect common = outer.intersected(screen);
    const long area = common.isEmpty() ? 0 : static_cast<long>(common.width()) * common.height();
    const long distance = (screen.center() - outer.center()).manhattanLength();
    // Distance decides only while no screen overlaps the frame; equal overlaps keep the earlier
    // screen.
    if (area > bestArea || (area == bestArea && area == 0 && distance < bestDistance)) {
      best = &screen;
      bestArea = area;
      bestDistance = distance;
    }
  }
  return *best;
}

TWindowPlace FitOnScreen(const TWindowPlace& place, const QMargins& frame,
                         const std::vector<QRect>& screens, const QSize& minimum) {
  if (screens.empty()) {
    return place;
  }
  const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QRect outer(place.FramePosition, place.ClientSize + frameExtra);
  const QRect screen = TargetScreen(outer, screens);
  // Expanding last lets the minimum win over the screen. With 8-pixel sides on a 1920-wide screen,
  // a saved width of 2500 becomes 1904.
  const QSize client = place.ClientSize.boundedTo(screen.size() - frameExtra).expandedTo(minimum);
  const QSize outerSize = client + frameExtra;
  // Moved in from the right and the bottom first, so that a frame larger
  // than the screen (its minimum size) keeps its top-left corner on it.
  const int left =
      std::max(std::min(outer.left(), screen.right() + 1 - outerSize.width()), screen.left());
  // QRect::bottom() is the last row inside the screen, hence the + 1.
  const int top =
      std::max(std::min(outer.top(), screen.bottom() + 1 - outerSize.height()), screen.top());
  return {QPoint(left, top), client};
}

std::vector<QRect> AvailableScreenAreas() {
  std::vector<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    areas.push_back(screen->availableGeometry());
  }
  return areas;
}
