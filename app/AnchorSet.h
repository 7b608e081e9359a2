// SPDX-License-Identifier: Apache-2.0
// Keeps controls where their anchors put them when their parent changes its
// width, as the form was designed at 96 dpi: a control anchored right keeps
// its distance to the right edge, one anchored left and right stretches with
// the parent. An auto-sized control takes the width of its content; when its
// text is right-aligned it keeps its right edge, otherwise its left edge.
#pragma once

#include <QRect>
#include <vector>

class QWidget;

class TAnchorSet {
 public:
  enum Anchor { akLeft = 1, akRight = 2 };

  // `designWidth`: the parent's width that the design rectangles belong to.
  explicit TAnchorSet(int designWidth = 0) : DesignWidth(designWidth) {}

  void Add(QWidget* control, const QRect& design, int anchors, bool autoSize = false);
  // Keeps `control` at least `gap` pixels right of `before`, so that a text
  // wider than designed (another font, another language) never runs under
  // the control that follows it.
  void KeepAfter(QWidget* control, QWidget* before, int gap);
  // From now on controls designed at or below `designTop` go `lift` pixels
  // higher: a row above them is left out. A lift of 0 puts them back.
  void SetLift(int designTop, int lift) {
    LiftFrom = designTop;
    Lift = lift;
  }
  // Places every control for a parent `parentWidth` wide.
  void Apply(int parentWidth) const;
  // Where `control` goes for a parent `parentWidth` wide (its design rectangle
  // when it is not in the set).
  QRect PlaceOf(const QWidget* control, int parentWidth) const;

 private:
  struct TItem {
    QWidget* Control;
    QRect Design;
    int Anchors;
    bool AutoSize;
    QWidget* Before = nullptr;
    int Gap = 0;
  };
  QRect Place(const TItem& item, int parentWidth) const;

  int DesignWidth;
  int LiftFrom = 0;
  int Lift = 0;
  std::vector<TItem> Items;
};
