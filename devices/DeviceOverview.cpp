// SPDX-License-Identifier: Apache-2.0
#include "devices/DeviceOverview.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "devices/DeviceTexts.h"
#include "devices/DeviceTile.h"
#include "devices/TileGridLayout.h"
#include "messages/Language.h"

namespace {

// Keeps a scrolling grid of device tiles with action buttons behind them. FTiles is the master
// list: Insert puts a tile at the same index in the list and the layout and renews the tab order,
// and Remove takes it out again. The tile of a device that has left may stay, marked departed,
// until AddTile revives it or ClearFinished removes it. Button visibility is worked out anew from
// the list after such changes, and the batch actions leave as signals for others to carry out.
constexpr int TileSpacing = 4;

QString Text(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

}  // namespace

TDeviceOverview::TDeviceOverview(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("DeviceOverview"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes through the tiles themselves, then on to the panels.
  setFocusPolicy(Qt::NoFocus);
  FGrid = new QWidget;
  FGrid->setObjectName(QStringLiteral("DeviceOverviewGrid"));
  // Must exist before the first MakeActionButton call, which adds its button to it.
  FLayout = new TTileGridLayout(FGrid);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(TileSpacing);
  // After the tiles: the batch actions, then "Clear finished", each shown
  // only while it has something to do.
  FUpdateWaitingButton = MakeActionButton("UpdateAllWaiting");
  FRetryFailedButton = MakeActionButton("RetryFailed");
  FClearButton = MakeActionButton("ClearFinished");
  ApplyCaptions();
  connect(FClearButton, &QToolButton::clicked, this, &TDeviceOverview::ClearFinished);
  connect(FUpdateWaitingButton, &QToolButton::clicked, this,
          &TDeviceOverview::updateAllWaitingRequested);
  connect(FRetryFailedButton, &QToolButton::clicked, this, &TDeviceOverview::retryFailedRequested);
  setWidget(FGrid);
  // Stays hidden until AddTile makes the first tile; Remove hides it again with the last one.
  hide();
}

TDeviceOverview::~TDeviceOverview() = default;

QToolButton* TDeviceOverview::MakeActionButton(const char* name) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // An explicit hide keeps the button hidden when the grid around it is shown.
  button->hide();
  FLayout->addWidget(button);
  return button;
}

// Texts are fetched for CurrentLanguage at the time of the call, so this must run again after a
// language change. The batch buttons' tooltips are left to ShowBatchButtons, which uses them for
// the blocking reason.
void TDeviceOverview::ApplyCaptions() {
  setAccessibleName(Text(MsgOverviewName));
  FClearButton->setText(Text(MsgClearFinished));
  FClearButton->setToolTip(Text(MsgClearFinishedHint));
  FUpdateWaitingButton->setText(Text(MsgUpdateAllWaiting));
  FRetryFailedButton->setText(Text(MsgRetryFailed));
  for (const TTileEntry& entry : FTiles) {
    entry.Tile->updateGeometry();
  }
}

// Returns a departed tile with the same identity, brought back into use, or else a new one. An
// empty identity matches nothing, so such a device gets a new tile. A revived tile keeps its
// signal connections and must not be connected again.
TDeviceTile* TDeviceOverview::AddTile(const QString& identity, const QString& caption,
                                      const QString& serialText, std::int32_t number,
                                      const TDevicePlace& place) {
  for (qsizetype index = 0; index < FTiles.size(); ++index) {
    // A copy, because removeAt below would leave a reference dangling.
    TTileEntry entry = FTiles[index];
    if (entry.Tile->Departed() && !identity.isEmpty() && entry.Identity == identity) {
      entry.Tile->SetDevice(caption, number);
      entry.Tile->SetDeparted(false);
      entry.Tile->SetAdvice({});
      // Back in the same port it keeps its place; in another, it goes where
      // that port's devices are.
      FTiles.removeAt(index);
      FLayout->removeWidget(entry.Tile);
      entry.Place = place;
      Insert(entry);
      ShowClearButton();
      return entry.Tile;
    }
  }
  auto* tile = new TDeviceTile(caption, serialText, number, FGrid);
  Insert({identity, tile, place});
  ShowBatchButtons();
  connect(tile, &TDeviceTile::clicked, this, [this, tile] { emit tileClicked(tile); });
  connect(tile, &TDeviceTile::DeviceActivated, this, &TDeviceOverview::DeviceActivated);
  connect(tile, &TDeviceTile::stateChanged, this, &TDeviceOverview::ShowBatchButtons);
  connect(tile, &TDeviceTile::contextMenuRequested, this,
          [this, tile](const QPoint& globalPos) { ShowContextMenu(tile, globalPos); });
  tile->show();
  show();
  return tile;
}

void TDeviceOverview::Insert(const TTileEntry& entry) {
  const auto after = std::find_if(FTiles.begin(), FTiles.end(), [&entry](const TTileEntry& other) {
    return PlacedBefore(entry.Place, other.Place);
  });
  // When the new tile comes before none of the others, the index is the size of the list: with
  // three tiles it is 3, behind the last tile and ahead of the buttons. This holds only while list
  // and layout agree on the tiles' order.
  const auto index = static_cast<int>(after - FTiles.begin());
  FTiles.insert(index, entry);
  // The grid holds the tiles in the list's order, the clear button last.
  FLayout->insertWidget(index, entry.Tile);
  // Tab goes the same way, from the overview on.
  QWidget* before = this;
  // setTabOrder links just two widgets, so the whole chain is laid again.
  for (const TTileEntry& tile : FTiles) {
    setTabOrder(before, tile.Tile);
    before = tile.Tile;
  }
}

// The tile's state decides whether it stays as departed or goes at once. A removed tile is deleted
// soon after, so callers must not keep the pointer.
void TDeviceOverview::DeviceGone(TDeviceTile* tile) {
  if (tile == nullptr) {
    return;
  }
  if (TileStaysWhenGone(tile->State())) {
    tile->SetDeparted(true);
    ShowClearButton();
  } else {
    Remove(tile);
  }
}

void TDeviceOverview::ClearFinished() {
  // A copy, because Remove changes FTiles while the loop runs.
  const QList<TTileEntry> tiles = FTiles;
  for (const TTileEntry& entry : tiles) {
    if (entry.Tile->Departed()) {
      Remove(entry.Tile);
    }
  }
  // Remove refreshes the batch buttons but not this one.
  ShowClearButton();
  emit cleared();
}

void TDeviceOverview::Remove(TDeviceTile* tile) {
  // Out of the list first, so that the counts behind ShowBatchButtons no longer include a tile
  // that is still waiting for its deletion.
  FTiles.removeIf([tile](const TTileEntry& entry) { return entry.Tile == tile; });
  FLayout->removeWidget(tile);
  // Its own click may be what removes it.
  tile->hide();
  tile->deleteLater();
  ShowBatchButtons();
  if (FTiles.isEmpty()) {
    hide();
  }
}

QList<TDeviceTile*> TDeviceOverview::Tiles() const {
  QList<TDeviceTile*> tiles;
  for (const TTileEntry& entry : FTiles) {
    tiles.append(entry.Tile);
  }
  return tiles;
}

int TDeviceOverview::DepartedCount(TTileState state) const {
  return static_cast<int>(
      std::count_if(FTiles.begin(), FTiles.end(), [state](const TTileEntry& entry) {
        return entry.Tile->Departed() && entry.Tile->State() == state;
      }));
}

bool TDeviceOverview::AnyDeparted() const {
  return std::any_of(FTiles.begin(), FTiles.end(),
                     [](const TTileEntry& entry) { return entry.Tile->Departed(); });
}

void TDeviceOverview::ShowClearButton() {
  FClearButton->setVisible(AnyDeparted());
  // A tile that departs or returns also enters or leaves the batch counts.
  ShowBatchButtons();
}

// The counterpart of DepartedCount: departed tiles are left out, so a batch action is offered only
// for devices still present.
int TDeviceOverview::ListedCount(TTileState state) const {
  return static_cast<int>(
      std::count_if(FTiles.begin(), FTiles.end(), [state](const TTileEntry& entry) {
        return !entry.Tile->Departed() && entry.Tile->State() == state;
      }));
}

// An empty reason lifts the block. While blocked, buttons with something to do stay visible but
// disabled, with the reason as their tooltip.
void TDeviceOverview::SetBatchBlocked(const QString& reason) {
  FBatchBlocked = reason;
  ShowBatchButtons();
}

void TDeviceOverview::ShowBatchButtons() {
  FUpdateWaitingButton->setVisible(ListedCount(TTileState::Waiting) > 0);
  FRetryFailedButton->setVisible(ListedCount(TTileState::Failed) > 0);
  for (QToolButton* button : {FUpdateWaitingButton, FRetryFailedButton}) {
    button->setEnabled(FBatchBlocked.isEmpty());
    button->setToolTip(FBatchBlocked);
  }
  // Showing or hiding a button changes the height needed, so sizes worked out earlier no longer
  // hold.
  FLayout->invalidate();
}

int TDeviceOverview::NeededHeight(int width) const {
  if (FTiles.isEmpty()) {
    return 0;
  }
  return FLayout->heightForWidth(width);
}

// With 300 needed, 120 allowed and a row of 80, the result is 120 and a scroll bar may appear;
// with 100 needed it is 100 and the bar is off. If only 50 is allowed, the limit rises to 80.
int TDeviceOverview::FitHeight(int width, int maxHeight) {
  const int needed = NeededHeight(width);
  // However small the window, one row of tiles stays in sight.
  maxHeight = std::max(maxHeight, FLayout->sizeHint().height());
  // A scroll bar only while the tiles do not fit: one left from a narrower
  // window would take the width that lets them fit.
  setVerticalScrollBarPolicy(needed <= maxHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  return std::min(needed, maxHeight);
}

// The caller owns the menu. Unlike the buttons, entries with nothing to do are shown disabled
// instead of hidden. A null tile means the click hit no tile, and no device entries are asked for.
std::unique_ptr<QMenu> TDeviceOverview::ContextMenu(TDeviceTile* tile) {
  auto menu = std::make_unique<QMenu>(this);
  QAction* clear = menu->addAction(Text(MsgClearFinished), this, &TDeviceOverview::ClearFinished);
  clear->setObjectName(QStringLiteral("ClearFinishedAction"));
  clear->setEnabled(AnyDeparted());
  QAction* waiting =
      menu->addAction(Text(MsgUpdateAllWaiting), this, &TDeviceOverview::updateAllWaitingRequested);
  waiting->setObjectName(QStringLiteral("UpdateAllWaitingAction"));
  waiting->setEnabled(FBatchBlocked.isEmpty() && ListedCount(TTileState::Waiting) > 0);
  QAction* retry =
      menu->addAction(Text(MsgRetryFailed), this, &TDeviceOverview::retryFailedRequested);
  retry->setObjectName(QStringLiteral("RetryFailedAction"));
  retry->setEnabled(FBatchBlocked.isEmpty() && ListedCount(TTileState::Failed) > 0);
  if (tile != nullptr) {
    // Receivers can add entries for this device before the menu opens. The pointer is only lent
    // and ends with the caller's menu.
    emit TileMenuRequested(menu.get(), tile->SerialText(), tile->Number());
  }
  return menu;
}

void TDeviceOverview::ShowContextMenu(TDeviceTile* tile, const QPoint& globalPos) {
  const std::unique_ptr<QMenu> menu = ContextMenu(tile);
  // exec runs its own event loop until the menu closes. The tile may be removed meanwhile, so it
  // is not used after this.
  menu->exec(globalPos);
}

// Serves the area around the tiles, which report their own requests through contextMenuRequested.
// Accepting the event keeps it from going on to the parent widget.
void TDeviceOverview::contextMenuEvent(QContextMenuEvent* event) {
  ShowContextMenu(nullptr, event->globalPos());
  event->accept();
}
