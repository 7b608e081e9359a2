// SPDX-License-Identifier: Apache-2.0
#include "app/TitleBarKeeper.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>

#include "app/ScreenFit.h"

namespace {

// How much of the title bar's width must show to be grabbed.
constexpr int GripWidth = 100;
// Events after which the keeper stops waiting for a frame: a session
// without a window manager never gives one.
constexpr int EventsToWait = 200;

bool TitleBarShows(const QRect& titleBar, const QRect& screen) {
  // With no overlap the intersection is empty and its height 0, which cannot equal the title bar's
  // height of at least 1.
  const QRect shown = titleBar.intersected(screen);
  return shown.height() == titleBar.height() &&
         shown.width() >= std::min(GripWidth, titleBar.width());
}

// One-shot event filter: the window owns it as its parent, and the first Check that gets past the
// wait for a frame removes and deletes it.
class TTitleBarKeeper : public QObject {
 public:
  explicit TTitleBarKeeper(QWidget* window) : QObject(window), Window(window) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Window && Watches(event->type()) && Window->isVisible()) {
      Check();
    }
    // The event is only observed; false lets the window handle it as usual.
    return false;
  }

 private:
  static bool Watches(QEvent::Type type) {
    return type == QEvent::Move || type == QEvent::Paint || type == QEvent::WindowActivate ||
           type == QEvent::Show;
  }

  void Check() {
    const QRect frame = Window->frameGeometry();
    const QRect client = Window->geometry();
    const bool framed = frame != client;
    // Equal rectangles mean that no frame is known yet. The first 199 such events return here; the
    // 200th goes on with the bare client area as the frame, all margins 0.
    if (!framed && ++Seen < EventsToWait) {
      return;  // the frame is still to come
    }
    const std::vector<QRect> screens = AvailableScreenAreas();
    // Now that the frame is known, the whole of it goes on a screen.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const TWindowPlace place{frame.topLeft(), client.size()};
    const TWindowPlace fitted = FitOnScreen(place, margins, screens, Window->minimumSize());
    // A maximised or full-screen window is not resized, and one that already fits needs no
    // fitting; these get the title bar test below, which moves the window without changing its
    // size.
    if (!(Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        !(fitted == place)) {
      Window->setGeometry(
          QRect(fitted.FramePosition + (client.topLeft() - frame.topLeft()), fitted.ClientSize));
    } else if (!screens.empty()) {
      if (const auto position = ReachableClientPosition(frame, client, screens)) {
        Window->setGeometry(QRect(*position, client.size()));
      }
    }
    Window->removeEventFilter(this);
    // Deletion is deferred because this object's own eventFilter is still on the call stack.
    deleteLater();
  }

  QWidget* Window;
  int Seen = 0;
};

}  // namespace

std::optional<QPoint> ReachableClientPosition(const QRect& frame, const QRect& client,
                                              const std::vector<QRect>& screens) {
  const int titleHeight = std::max(client.top() - frame.top(), 1);
  const QRect titleBar(frame.topLeft(), QSize(frame.width(), titleHeight));
  if (screens.empty() || std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        return TitleBarShows(titleBar, screen);
      })) {
    return std::nullopt;
  }
  const QRect screen = TargetScreen(frame, screens);
  const int grip = std::min(GripWidth, frame.width());
  // For a frame 800 wide on a screen from 0 to 1919, left may run from -700 to 1820; either end
  // leaves 100 pixels showing. The max keeps the upper bound from falling below the lower one,
  // which std::clamp requires.
  const int left = std::clamp(frame.left(), screen.left() - frame.width() + grip,
                              std::max(screen.right() + 1 - grip, screen.left()));
  const int top = std::clamp(frame.top(), screen.top(),
                             std::max(screen.bottom() + 1 - titleHeight, screen.top()));
  return client.topLeft() + QPoint(left, top) - frame.topLeft();
}

void KeepTitleBarOnScreen(QWidget* window) {
  new TTitleBarKeeper(window);
}
