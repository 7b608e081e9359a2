// SPDX-License-Identifier: Apache-2.0
#include "app/AnchorSet.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

// Computes where controls go from their design rectangles and the parent's current width. Add must
// come before KeepAfter, which only changes entries already in Items. Apply asks Place for each
// rectangle, and Place looks up a preceding control through PlaceOf, so the Before links must not
// form a loop. Each result starts from the design rectangle, so repeated resizing adds up no
// error.
void TAnchorSet::Add(QWidget* control, const QRect& design, int anchors, bool autoSize) {
  Items.push_back({control, design, anchors, autoSize});
}

void TAnchorSet::KeepAfter(QWidget* control, QWidget* before, int gap) {
  for (TItem& item : Items) {
    if (item.Control == control) {
      item.Before = before;
      item.Gap = gap;
    }
  }
}

QRect TAnchorSet::Place(const TItem& item, int parentWidth) const {
  const int grow = parentWidth - DesignWidth;
  QRect place = item.Design;
  const bool left = (item.Anchors & akLeft) != 0;
  const bool right = (item.Anchors & akRight) != 0;
  if (left && right) {
    place.setWidth(std::max(item.Design.width() + grow, 0));
  } else if (right) {
    place.moveLeft(item.Design.left() + grow);
  }
  if (item.AutoSize) {
    const auto* label = qobject_cast<const QLabel*>(item.Control);
    const bool keepRightEdge = label != nullptr && (label->alignment() & Qt::AlignRight);
    const int width = item.Control->sizeHint().width();
    if (keepRightEdge) {
      // right() is the last pixel inside the rectangle: with right() 99 and width 30, left becomes
      // 70.
      place.setLeft(place.right() + 1 - width);
    } else {
      place.setWidth(width);
    }
  }
  if (item.Before != nullptr) {
    const int earliest = PlaceOf(item.Before, parentWidth).right() + 1 + item.Gap;
    if (place.left() < earliest) {
      place.moveLeft(earliest);
    }
  }
  return place;
}

void TAnchorSet::Apply(int parentWidth) const {
  for (const TItem& item : Items) {
    // The design top decides, so the result does not depend on an earlier lift.
    const int dy = Lift != 0 && item.Design.top() >= LiftFrom ? -Lift : 0;
    item.Control->setGeometry(Place(item, parentWidth).translated(0, dy));
  }
}

QRect TAnchorSet::PlaceOf(const QWidget* control, int parentWidth) const {
  for (const TItem& item : Items) {
    if (item.Control == control) {
      return Place(item, parentWidth);
    }
  }
  return {};
}
