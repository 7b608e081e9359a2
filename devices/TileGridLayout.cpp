// SPDX-License-Identifier: Apache-2.0
#include "devices/TileGridLayout.h"

#include <QWidget>
#include <algorithm>

TTileGridLayout::TTileGridLayout(QWidget* parent) : QLayout(parent) {}

TTileGridLayout::~TTileGridLayout() {
  // takeAt returns null once the list is empty, which ends the loop. Deleting an item leaves its
  // widget alone; that belongs to its parent.
  while (QLayoutItem* item = takeAt(0)) {
    delete item;
  }
}

void TTileGridLayout::addItem(QLayoutItem* item) {
  Items.append(item);
  invalidate();
}

QLayoutItem* TTileGridLayout::itemAt(int index) const {
  return index >= 0 && index < Items.size() ? Items.at(index) : nullptr;
}

QLayoutItem* TTileGridLayout::takeAt(int index) {
  if (index < 0 || index >= Items.size()) {
    return nullptr;
  }
  QLayoutItem* item = Items.takeAt(index);
  invalidate();
  return item;
}

void TTileGridLayout::insertWidget(int index, QWidget* widget) {
  addChildWidget(widget);
  // An index below zero puts the widget first, one past the end puts it last.
  Items.insert(std::clamp<qsizetype>(index, 0, Items.size()), new QWidgetItem(widget));
  invalidate();
}

void TTileGridLayout::invalidate() {
  // The cell size comes from the items' hints, so it is dropped whenever the layout is told that
  // something changed.
  CachedCell = QSize();
  QLayout::invalidate();
}

QSize TTileGridLayout::CellHint() const {
  if (CachedCell.isEmpty()) {
    QSize cell(0, 0);
    for (const QLayoutItem* item : Items) {
      // An item whose widget is hidden counts as empty: it neither widens the cells nor takes a
      // place.
      if (!item->isEmpty()) {
        cell = cell.expandedTo(item->sizeHint());
      }
    }
    CachedCell = cell;
  }
  return CachedCell;
}

int TTileGridLayout::VisibleCount() const {
  return static_cast<int>(std::count_if(Items.begin(), Items.end(),
                                        [](const QLayoutItem* item) { return !item->isEmpty(); }));
}

int TTileGridLayout::ColumnsAt(int width) const {
  const int cell = CellHint().width();
  const int gap = spacing();
  // With nothing to show the cell has no width; one column keeps callers from dividing by zero.
  if (cell <= 0) {
    return 1;
  }
  // The last column needs no gap after it, so one gap is added to the width: 320 wide with cells
  // of 100 and gaps of 10 gives 330 / 110 = 3 columns.
  return std::max(1, (width + gap) / (cell + gap));
}

int TTileGridLayout::heightForWidth(int width) const {
  const int visible = VisibleCount();
  const QMargins margins = contentsMargins();
  if (visible == 0) {
    return 0;
  }
  const int columns = ColumnsAt(width - margins.left() - margins.right());
  // Rounded up, so a part-filled last row counts: 7 tiles in 3 columns give 9 / 3 = 3 rows.
  const int rows = (visible + columns - 1) / columns;
  return margins.top() + margins.bottom() + rows * CellHint().height() + (rows - 1) * spacing();
}

QSize TTileGridLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  const QSize cell = CellHint();
  // Room for one cell is enough as a hint, since heightForWidth tells the height the wrapped rows
  // need.
  return {cell.width() + margins.left() + margins.right(),
          cell.height() + margins.top() + margins.bottom()};
}

QSize TTileGridLayout::minimumSize() const {
  return sizeHint();
}

void TTileGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = spacing();
  const int columns = ColumnsAt(area.width());
  const QSize hint = CellHint();
  // The row's spare width goes to the cells; a cell never gets narrower than
  // the area when one is all that fits.
  const int cellWidth = std::max((area.width() - (columns - 1) * gap) / columns, 0);
  // Counts the shown items rather than list positions, so a hidden one leaves no hole in the grid.
  int index = 0;
  for (QLayoutItem* item : Items) {
    if (item->isEmpty()) {
      continue;
    }
    const int row = index / columns;
    const int column = index % columns;
    item->setGeometry(QRect(area.left() + column * (cellWidth + gap),
                            area.top() + row * (hint.height() + gap), cellWidth, hint.height()));
    ++index;
  }
}
