// SPDX-License-Identifier: Apache-2.0
// Keeps the main window on the screen, its title bar within reach. A place
// saved by an earlier run (or the designed top-left corner) puts the window's
// client area there; the window manager adds its frame around it, so the
// title bar can end up above the screen's top edge where no mouse can grab
// it, and a window as tall as the screen runs off its bottom.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

class QWidget;

// Where the client area of a window framed as `frame` around `client` goes
// so that its title bar is whole on one of the `screens` (their available
// areas) with at least a grip's width of it showing; nothing when it already
// is. A window whose frame is not known yet counts its own top row.
std::optional<QPoint> ReachableClientPosition(const QRect& frame, const QRect& client,
                                              const std::vector<QRect>& screens);

// Once the window manager has framed `window`, fits its frame onto the
// screen (size and place) unless it is maximised, and moves it where its
// title bar can be reached if it cannot; later moves are the user's own.
void KeepTitleBarOnScreen(QWidget* window);
