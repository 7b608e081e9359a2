// SPDX-License-Identifier: Apache-2.0
// A grid of equal cells that wraps: as many columns as the width takes, each
// cell as wide as the widest item asks (and the row's spare width shared
// out), as many rows as the items need.
#pragma once

#include <QLayout>
#include <QList>

class TTileGridLayout : public QLayout {
 public:
  explicit TTileGridLayout(QWidget* parent = nullptr);
  ~TTileGridLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(Items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  void insertWidget(int index, QWidget* widget);

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;

  // Columns at `width` (the contents' width, margins excluded).
  int ColumnsAt(int width) const;

 private:
  QSize CellHint() const;
  int VisibleCount() const;

  QList<QLayoutItem*> Items;
  mutable QSize CachedCell;  // empty: to be measured
};
