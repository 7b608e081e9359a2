// SPDX-License-Identifier: Apache-2.0
// The log view's filter: which lines its rows show, the toggle in its top
// right corner, and the filter's choices in the menus.
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "app/EventLog.h"
#include "app/WindowMessages.h"
#include "devices/PlainToolTip.h"

namespace {

// Space between the toggle and the viewport's edges.
constexpr int ToggleGap = 2;
constexpr int FunnelSize = 12;

// A funnel: the toggle's mark, drawn here so that it needs no icon theme.
QIcon FunnelIcon(const QColor& colour) {
  QPixmap pixmap(FunnelSize, FunnelSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath funnel;
  funnel.moveTo(0.5, 1.5);
  funnel.lineTo(FunnelSize - 0.5, 1.5);
  funnel.lineTo(FunnelSize * 0.6, FunnelSize * 0.5);
  funnel.lineTo(FunnelSize * 0.6, FunnelSize - 0.5);
  funnel.lineTo(FunnelSize * 0.4, FunnelSize - 1.5);
  funnel.lineTo(FunnelSize * 0.4, FunnelSize * 0.5);
  funnel.closeSubpath();
  painter.fillPath(funnel, colour);
  return QIcon(pixmap);
}

QString Text(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

// A button's or a menu entry's text shows an "&" of a device's name as it
// is, not as the mark of a shortcut letter.
QString AsEntry(const QString& text) {
  QString entry = text;
  return entry.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

void TLogView::CreateFilterButton() {
  FilterToggle = new QToolButton(this);
  FilterToggle->setObjectName(QStringLiteral("LogFilterButton"));
  FilterToggle->setIcon(FunnelIcon(palette().color(QPalette::ButtonText)));
  FilterToggle->setCheckable(true);
  FilterToggle->setAutoRaise(true);
  FilterToggle->setFocusPolicy(Qt::NoFocus);  // the context menu has the same choices
  FilterToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FilterToggle->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(FilterToggle);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    AddFilterActions(*menu, -1);
  });
  FilterToggle->setMenu(menu);
  connect(FilterToggle, &QToolButton::clicked, this, &TLogView::ToggleFilter);
  ShowFilterState();
}

int TLogView::RowCount() const {
  return FFilter.ShowsAll() ? LineCount() : static_cast<int>(Shown.size());
}

int TLogView::RowAtOrAfter(int line) const {
  if (FFilter.ShowsAll()) {
    return std::clamp(line, 0, LineCount());
  }
  return static_cast<int>(
      std::lower_bound(Shown.begin(), Shown.end(), static_cast<std::uint32_t>(std::max(line, 0))) -
      Shown.begin());
}

bool TLogView::Shows(std::size_t line) const {
  switch (FFilter.Mode) {
    case TLogFilterMode::WithoutPartLines:
      return !Lines.IsPartLine(line);
    case TLogFilterMode::OneDevice:
      return FilterDevice != 0 && Lines.Device(line) == FilterDevice;
    case TLogFilterMode::AllLines:
      break;
  }
  return true;
}

void TLogView::CollectShownLines() {
  Shown.clear();
  FilterDevice = FFilter.Mode == TLogFilterMode::OneDevice ? Lines.FindDevice(FFilter.Device) : 0;
  if (FFilter.ShowsAll()) {
    Shown.shrink_to_fit();
    return;
  }
  for (std::size_t line = 0; line < Lines.Count(); ++line) {
    if (Shows(line)) {
      Shown.push_back(static_cast<std::uint32_t>(line));
    }
  }
}

void TLogView::SetFilter(const TLogFilter& filter) {
  if (filter == FFilter) {
    return;
  }
  // What the view showed, as lines: the rows change under them.
  QScrollBar* bar = verticalScrollBar();
  const bool follow = FollowEnd;
  const int topLine = RowCount() > 0 ? RowLine(std::min(bar->value(), RowCount() - 1)) : 0;
  const int anchorLine = Anchor >= 0 ? RowLine(Anchor) : -1;
  const int caretLine = Caret >= 0 ? RowLine(Caret) : -1;

  FFilter = filter;
  if (!filter.ShowsAll()) {
    LastOtherFilter = filter;
  }
  CollectShownLines();
  Painted.clear();

  // A selected line that is hidden now gives way to the next one shown.
  const auto rowOf = [this](int line) {
    return line < 0 || RowCount() == 0 ? -1 : std::min(RowAtOrAfter(line), RowCount() - 1);
  };
  Anchor = rowOf(anchorLine);
  Caret = Anchor < 0 ? -1 : rowOf(caretLine);
  FollowEnd = follow;
  UpdateScrollBars();
  if (!follow) {
    bar->setValue(RowAtOrAfter(topLine));
  }
  ShowFilterState();
  viewport()->update();
  emit filterChanged();
}

void TLogView::ToggleFilter() {
  SetFilter(FFilter.ShowsAll() ? LastOtherFilter : TLogFilter{});
  ShowFilterState();  // the button checked itself on the click
}

void TLogView::ShowFilterState() {
  FilterToggle->setChecked(!FFilter.ShowsAll());
  // Icon only while every line shows; a filter that hides lines says which.
  FilterToggle->setText(FFilter.ShowsAll() ? QString() : AsEntry(LogFilterText(FFilter)));
  FilterToggle->setToolTip(
      PlainToolTip(Text(msgLogFilterHint) + QLatin1Char('\n') + LogFilterText(FFilter)));
  // Read out even while it shows its icon only.
  FilterToggle->setAccessibleName(Text(msgLogFilterHint) + QStringLiteral(": ") +
                                  LogFilterText(FFilter));
  PlaceFilterButton();
}

void TLogView::PlaceFilterButton() {
  FilterToggle->adjustSize();
  // The viewport's top right corner, clear of the vertical scroll bar.
  const QRect area = viewport()->geometry();
  FilterToggle->move(std::max(area.right() + 1 - ToggleGap - FilterToggle->width(), area.left()),
                     area.top() + ToggleGap);
  FilterToggle->raise();
}

void TLogView::AddFilterActions(QMenu& menu, int pointedLine) {
  auto* choices = new QActionGroup(&menu);
  const auto add = [&](QMenu& into, const QString& text, const TLogFilter& filter) {
    QAction* action = into.addAction(AsEntry(text), this, [this, filter] { SetFilter(filter); });
    action->setCheckable(true);
    action->setChecked(filter == FFilter);
    choices->addAction(action);
  };
  add(menu, Text(msgLogAllLines), {});
  add(menu, Text(msgLogWithoutPartLines), {TLogFilterMode::WithoutPartLines, {}});
  const std::vector<std::string>& names = Lines.DeviceNames();
  // The device of the line the menu was opened on, at once.
  if (pointedLine >= 0 && pointedLine < LineCount() && Lines.Device(pointedLine) != 0) {
    const TLogFilter filter{TLogFilterMode::OneDevice, names[Lines.Device(pointedLine) - 1]};
    add(menu, LogFilterText(filter), filter);
  }
  QMenu* devices = menu.addMenu(Text(msgLogOnlyOneDevice));
  std::vector<std::string> offered = names;
  // A device remembered from an earlier run that has not shown up yet.
  if (FFilter.Mode == TLogFilterMode::OneDevice &&
      std::find(offered.begin(), offered.end(), FFilter.Device) == offered.end()) {
    offered.push_back(FFilter.Device);
  }
  for (const std::string& name : offered) {
    add(*devices, QString::fromStdString(name), {TLogFilterMode::OneDevice, name});
  }
  devices->setEnabled(!offered.empty());
}
