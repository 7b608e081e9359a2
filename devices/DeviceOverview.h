// SPDX-License-Identifier: Apache-2.0
// The overview above the device panels: one tile per device in a grid that
// wraps, so that every device's state shows at a glance. A device that goes
// away keeps its tile, greyed, while the tile holds a result or asks for the
// device to be replugged, until the device comes back or the user clears the
// finished tiles.
#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <memory>

#include "devices/DevicePlace.h"
#include "devices/TileState.h"

class QMenu;
class QToolButton;
class TDeviceTile;
class TTileGridLayout;

class TDeviceOverview : public QScrollArea {
  Q_OBJECT

 public:
  explicit TDeviceOverview(QWidget* parent = nullptr);
  ~TDeviceOverview() override;

  // The overview's own texts in CurrentLanguage; the tiles read it as they
  // are drawn.
  void ApplyCaptions();

  // The tile of a device just listed, at `place` among the others.
  // `identity` tells one device from another across plug-ins (its link and
  // serial text): the departed tile of the same device comes back to life,
  // otherwise a new tile joins.
  TDeviceTile* AddTile(const QString& identity, const QString& caption, const QString& serialText,
                       std::int32_t number, const TDevicePlace& place);
  // The device went away: a tile holding a result, or waiting for the device
  // to be replugged, stays, greyed; any other goes at once.
  void DeviceGone(TDeviceTile* tile);
  // Removes the tiles of the devices that went away.
  void ClearFinished();

  // The tiles in the order shown.
  QList<TDeviceTile*> Tiles() const;
  // Departed tiles that hold `state`.
  int DepartedCount(TTileState state) const;
  bool AnyDeparted() const;

  // The height that shows every tile at `width`; 0 without tiles.
  int NeededHeight(int width) const;
  // The height the overview takes at `width` when it may take up to
  // `maxHeight` (one row at the least): all it needs, or that with the tiles
  // scrolling.
  int FitHeight(int width, int maxHeight);

  // The tile's context menu (or the overview's, for null): "Clear finished",
  // and what the TileMenuRequested handlers add.
  std::unique_ptr<QMenu> ContextMenu(TDeviceTile* tile);
  QToolButton* ClearButton() const { return FClearButton; }
  // The batch actions, shown while a listed device is waiting or has failed.
  QToolButton* UpdateWaitingButton() const { return FUpdateWaitingButton; }
  QToolButton* RetryFailedButton() const { return FRetryFailedButton; }
  // Listed (not departed) tiles that hold `state`.
  int ListedCount(TTileState state) const;
  // What keeps the batch actions from starting updates (such as no image),
  // as their tooltip; empty: nothing does.
  void SetBatchBlocked(const QString& reason);

 signals:
  void tileClicked(TDeviceTile* tile);
  // A tile was double-clicked: the device it stands for.
  void DeviceActivated(const QString& serialText, std::int32_t number);
  // A tile's context menu is being built: handlers may add their actions.
  void TileMenuRequested(QMenu* menu, const QString& serialText, std::int32_t number);
  // The finished tiles were cleared: the overview's height and the counts of
  // departed results may have changed. (What the registry's changes do to
  // the tiles comes with the registry's own notice of them.)
  void cleared();
  // The batch actions, from their buttons or a context menu.
  void updateAllWaitingRequested();
  void retryFailedRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct TTileEntry {
    QString Identity;
    TDeviceTile* Tile;
    TDevicePlace Place;
  };

  // Puts the entry into the list and the grid where its place says.
  void Insert(const TTileEntry& entry);
  void ShowContextMenu(TDeviceTile* tile, const QPoint& globalPos);
  void ShowClearButton();
  void ShowBatchButtons();
  QToolButton* MakeActionButton(const char* name);
  void Remove(TDeviceTile* tile);

  QWidget* FGrid;
  TTileGridLayout* FLayout;
  QToolButton* FClearButton;
  QToolButton* FUpdateWaitingButton;
  QToolButton* FRetryFailedButton;
  QString FBatchBlocked;
  QList<TTileEntry> FTiles;
};
