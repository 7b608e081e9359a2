// SPDX-License-Identifier: Apache-2.0
#include "devices/DevicePanelLayout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace {

// A width no panel reaches: the height of a panel with everything on one row.
constexpr int UnlimitedWidth = 1 << 16;

// What the label's whole text needs, by its font.
int TextWidth(const QLabel* label) {
  // An empty label can still have a size hint above zero, so a missing value is made to count as
  // no width at all.
  if (label->text().isEmpty()) {
    return 0;
  }
  const QFontMetrics metrics(label->font());
  return std::max(metrics.horizontalAdvance(label->text()), label->sizeHint().width());
}

}  // namespace

TDevicePanelLayout::TDevicePanelLayout(QWidget* panel) : QLayout(panel) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them, which are children of the panel and are
// deleted with it.
TDevicePanelLayout::~TDevicePanelLayout() {
  for (QLayoutItem* item : Items) {
    delete item;
  }
}

void TDevicePanelLayout::SetBootloaderRightGap(int gap) {
  BootloaderRightGap = gap;
  invalidate();
}

void TDevicePanelLayout::addItem(QLayoutItem* item) {
  Items.push_back(item);
  invalidate();
}

QLayoutItem* TDevicePanelLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? Items[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership of the item passes to the caller, as QLayout expects, so the destructor no longer
// deletes it.
QLayoutItem* TDevicePanelLayout::takeAt(int index) {
  if (index < 0 || index >= count()) {
    return nullptr;
  }
  QLayoutItem* item = Items[static_cast<std::size_t>(index)];
  Items.erase(Items.begin() + index);
  invalidate();
  return item;
}

int TDevicePanelLayout::count() const {
  return static_cast<int>(Items.size());
}

QWidget* TDevicePanelLayout::Control(int control) const {
  QLayoutItem* item = itemAt(control);
  return item == nullptr ? nullptr : item->widget();
}

TPanelMetrics TDevicePanelLayout::Metrics() const {
  TPanelMetrics m;
  m.Frame = parentWidget()->contentsMargins();
  m.BootloaderRightGap = BootloaderRightGap;
  const auto* serialCaption = qobject_cast<const QLabel*>(Control(pcSerialCaption));
  const auto* serialValue = qobject_cast<const QLabel*>(Control(pcSerialValue));
  const auto* status = qobject_cast<const QLabel*>(Control(pcStatus));
  const QWidget* button = Control(pcButton);
  // addWidget can cause a measurement before all controls are in. The defaults returned then do
  // not last, because each addItem clears the cache.
  if (serialCaption == nullptr || serialValue == nullptr || status == nullptr ||
      button == nullptr) {
    return m;  // still being built
  }
  const QFontMetrics caption(serialCaption->font());
  const QFontMetrics value(serialValue->font());
  m.CaptionHeight = caption.height();
  m.CaptionAscent = caption.ascent();
  m.ValueHeight = value.height();
  m.ValueAscent = value.ascent();
  for (int pair = 0; pair < PanelPairCount; ++pair) {
    const auto index = static_cast<std::size_t>(pair);
    // Pair n has its caption at index 2n and its value at 2n + 1, so the bootloader pair, the
    // third, is read from controls 4 and 5.
    m.CaptionWidth[index] = TextWidth(qobject_cast<const QLabel*>(Control(2 * pair)));
    m.ValueWidth[index] = TextWidth(qobject_cast<const QLabel*>(Control(2 * pair + 1)));
  }
  // Measured on demand, because the status line's width is not known yet at this point. The
  // function keeps a pointer to the label, so it may be called only while the label exists.
  m.StatusHeight = [status](int width) {
    const QFontMetrics metrics(status->font());
    return metrics
        .boundingRect(QRect(0, 0, std::max(width, 1), UnlimitedWidth),
                      static_cast<int>(status->alignment()) | Qt::TextWordWrap, status->text())
        .height();
  };
  m.Button = button->sizeHint();
  return m;
}

TPanelArrangement TDevicePanelLayout::ArrangementFor(int width) const {
  // The frame changes with the panel's font or style without an invalidate.
  const QMargins frame = parentWidget()->contentsMargins();
  // Only width and frame are compared. A changed text, font or gap must go through invalidate(),
  // or the old arrangement is returned.
  if (width != CachedWidth || frame != CachedFrame) {
    Cached = ArrangePanel(width, Metrics());
    CachedWidth = width;
    CachedFrame = frame;
  }
  return Cached;
}

int TDevicePanelLayout::ContentsHeight(int contentsWidth) const {
  const QMargins frame = parentWidget()->contentsMargins();
  // ArrangePanel works with the whole panel, frame included, while QLayout counts contents only.
  // With a frame of 4 on each side, a contents width of 300 is arranged as 308, and the frame's
  // top and bottom come off the height again.
  const int width = contentsWidth + frame.left() + frame.right();
  return ArrangementFor(width).Height - frame.top() - frame.bottom();
}

int TDevicePanelLayout::heightForWidth(int width) const {
  return ContentsHeight(width);
}

QSize TDevicePanelLayout::minimumSize() const {
  const QMargins frame = parentWidget()->contentsMargins();
  const int width = PanelMinimumWidth(Metrics()) - frame.left() - frame.right();
  // The height is that of the unwrapped panel, although the width may be one that wraps. The extra
  // rows come from heightForWidth.
  return {std::max(width, 0), ContentsHeight(UnlimitedWidth)};
}

QSize TDevicePanelLayout::sizeHint() const {
  const QMargins frame = parentWidget()->contentsMargins();
  const int width =
      std::max(minimumSize().width(), parentWidget()->width() - frame.left() - frame.right());
  return {width, ContentsHeight(width)};
}

void TDevicePanelLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // Uses the panel's full width and not `rect`, because the places are in panel coordinates with
  // the frame counted in.
  const TPanelArrangement arrangement = ArrangementFor(parentWidget()->width());
  // Set directly: the designed sizes are exact, not bounded by size hints.
  for (int control = 0; control < count() && control < pcControlCount; ++control) {
    if (QWidget* widget = Control(control)) {
      widget->setGeometry(arrangement.Place[static_cast<std::size_t>(control)]);
    }
  }
}

void TDevicePanelLayout::invalidate() {
  // No widget has a width of -1, so the next ArrangementFor call measures everything afresh.
  CachedWidth = -1;
  QLayout::invalidate();
}
