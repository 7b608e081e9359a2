// SPDX-License-Identifier: Apache-2.0
// The window's view of the registry's devices: one panel per device in the
// device area, whose update button starts the device's update.
#pragma once

#include <QObject>
#include <QString>
#include <map>

#include "devices/DevicePlace.h"
#include "devices/TileState.h"
#include "messages/LogDevice.h"
#include "registry/DeviceView.h"

class QAbstractButton;
class TDevEntry;
class QWidget;
class TDeviceOverview;
class TDeviceRegistry;
class TDeviceTile;

// A panel's tooltip: the link that serves the device (with its node), its
// USB port where the link tells, and the serial text it was listed by.
QString LinkToolTip(const TDevEntry& entry);

// What a device's tile in the overview is captioned with: the station's name
// for its port where the settings give one, else its serial.
QString DeviceTileCaption(const TDevEntry& entry);

class TDevicePanels : public QObject, public IDeviceView {
  Q_OBJECT

 public:
  // `area` holds the panels and `overview` the devices' tiles; `host` gets
  // the log line of a button that belongs to no device.
  TDevicePanels(QWidget* area, TDeviceOverview& overview, TDeviceRegistry& registry,
                IRegistryHost& host);

  // The handler of every panel's update button.
  void UpdateButtonClick(QAbstractButton* sender);
  // What keeps every update button disabled, as their tooltip (such as no
  // firmware image to write); empty: nothing does.
  void SetUpdateBlocked(const QString& reason);
  // The batch actions: every listed device waiting in its bootloader (but
  // those the host leaves), and every one whose last update failed.
  void UpdateAllWaiting();
  void RetryFailed();

  // IDeviceView.
  void DeviceAdded(TDevEntry& entry) override;
  void StatusChanged(TDevEntry& entry, const std::string& text, LogTone tone) override;
  void UpdateStarted(TDevEntry& entry) override;
  void UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome, bool deviceGone) override;
  void DeviceRemoved(TDevEntry& entry) override;
  void DevicePlaceChanged(TDevEntry& entry) override;
  void DeviceListChanged() override;

  // The tile of a listed entry, or null.
  TDeviceTile* TileOf(const TDevEntry& entry) const;

 signals:
  // A panel was double-clicked: the user asks about that device.
  void panelDoubleClicked(const TLogDevice& device);

 private:
  void AddTile(TDevEntry& entry, const QString& identity);
  void ChainUpdateButtons();
  // Starts the update of every listed device whose tile is in `state` and
  // whose button takes a click; `leaveSome`: the host may leave some.
  void StartAllIn(TTileState state, bool leaveSome);
  // The place of a device just listed; the first sight of its identity
  // counts from the first time it was listed.
  TDevicePlace PlaceOf(const TDevEntry& entry, const QString& identity);

  QWidget* Area;
  TDeviceOverview& Overview;
  std::map<const TDevEntry*, TDeviceTile*> Tiles;
  std::map<const TDevEntry*, TDevicePlace> Places;
  // When each device (by its identity) was first listed.
  std::map<QString, std::uint64_t> FirstSeen;
  std::uint64_t Sightings = 0;
  TDeviceRegistry& Registry;
  IRegistryHost& Host;
  QString UpdateBlocked;
};
