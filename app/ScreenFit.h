// SPDX-License-Identifier: Apache-2.0
// Fitting a restored window onto the screens there are now: a size or place
// saved on a larger or another desktop must not open a window that runs off
// the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

struct TWindowPlace {
  QPoint FramePosition;  // the frame's top-left corner
  QSize ClientSize;      // the client area's size

  friend bool operator==(const TWindowPlace&, const TWindowPlace&) = default;
};

// Of `screens` (not empty), the one that holds most of `outer`, or, when
// none does, the nearest.
QRect TargetScreen(const QRect& outer, const std::vector<QRect>& screens);

// The place that keeps the whole frame (the client area grown by `frame`) on
// the available area of one of `screens`: the screen that holds most of it,
// or the nearest when none does. A frame larger than that area is cut to it;
// a frame that sticks out is moved in. `minimum`: the client area's least
// size, which wins over a smaller screen. With no screens, `place` as it is.
TWindowPlace FitOnScreen(const TWindowPlace& place, const QMargins& frame,
                         const std::vector<QRect>& screens, const QSize& minimum = {});

// The available areas of the screens of the session.
std::vector<QRect> AvailableScreenAreas();
