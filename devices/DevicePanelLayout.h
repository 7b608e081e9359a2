// SPDX-License-Identifier: Apache-2.0
// The layout of a device panel: measures the texts of the panel's controls
// with their own fonts and places the controls by ArrangePanel. The panel's
// height follows from its width, so a panel whose bootloader pair has to
// wrap grows by a row.
#pragma once

#include <QLayout>
#include <vector>

#include "devices/PanelArrangement.h"

class TDevicePanelLayout : public QLayout {
 public:
  // Lays out `panel` (a group box); its controls are added with addWidget in
  // TPanelControl order: the six labels, the status label, the button, the
  // progress bar.
  explicit TDevicePanelLayout(QWidget* panel);
  ~TDevicePanelLayout() override;

  // The bootloader pair's distance to the right edge, kept from now on.
  void SetBootloaderRightGap(int gap);
  // Where the controls go for a panel `width` wide, with the texts as they
  // are now.
  TPanelArrangement ArrangementFor(int width) const;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;

 private:
  TPanelMetrics Metrics() const;
  QWidget* Control(int control) const;
  // Contents height of the panel for a contents width, as QLayout counts.
  int ContentsHeight(int contentsWidth) const;

  std::vector<QLayoutItem*> Items;
  int BootloaderRightGap = 0;
  mutable int CachedWidth = -1;
  mutable QMargins CachedFrame;
  mutable TPanelArrangement Cached;
};
