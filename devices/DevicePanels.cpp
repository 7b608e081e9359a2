// SPDX-License-Identifier: Apache-2.0
#include "devices/DevicePanels.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "devices/DeviceDisplayName.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePanel.h"
#include "devices/DeviceTexts.h"
#include "devices/DeviceTile.h"
#include "devices/PlainToolTip.h"
#include "link/PortNames.h"
#include "protocol/UpdateAdvice.h"
#include "protocol/UpdateOutcome.h"
#include "registry/DeviceRegistry.h"

namespace {

constexpr int PanelPitch = DesignedPanelHeight + 2 * TFWLoaderDevGroup::PanelMargin;
constexpr int EmptyAreaHeight = 90;

// What tells the device apart across plug-ins: its link and serial text;
// empty for a device listed without a serial text.
QString IdentityText(const TDevEntry& entry) {
  const QString serialText = QString::fromStdString(entry.SerialText);
  return serialText.isEmpty()
             ? QString()
             : QString::fromLatin1(DriverKindName(entry.Kind)) + QLatin1Char(':') + serialText;
}

}  // namespace

TDevicePanels::TDevicePanels(QWidget* area, TDeviceOverview& overview, TDeviceRegistry& registry,
                             IRegistryHost& host)
    : Area(area), Overview(overview), Registry(registry), Host(host) {
  connect(&Overview, &TDeviceOverview::updateAllWaitingRequested, this,
          &TDevicePanels::UpdateAllWaiting);
  connect(&Overview, &TDeviceOverview::retryFailedRequested, this, &TDevicePanels::RetryFailed);
}

void TDevicePanels::UpdateAllWaiting() {
  StartAllIn(TTileState::Waiting, true);
}

void TDevicePanels::RetryFailed() {
  StartAllIn(TTileState::Failed, false);
}

void TDevicePanels::StartAllIn(TTileState state, bool leaveSome) {
  // Chosen first: a start changes the tiles it is chosen by.
  std::vector<TDevEntry*> chosen;
  for (const auto& entry : Registry.Devices) {
    const TDeviceTile* tile = TileOf(*entry);
    const TFWLoaderDevGroup* panel = PanelOf(*entry);
    if (tile != nullptr && panel != nullptr && !tile->Departed() && tile->State() == state &&
        panel->UpdateButton->isEnabled()) {
      chosen.push_back(entry.get());
    }
  }
  for (TDevEntry* entry : chosen) {
    if (!leaveSome || !Host.LeavesDevice(*entry)) {
      Registry.StartUpdate(*entry);
    }
  }
}

void TDevicePanels::UpdateButtonClick(QAbstractButton* sender) {
  for (const auto& entry : Registry.Devices) {
    TFWLoaderDevGroup* panel = PanelOf(*entry);
    if (panel != nullptr && panel->UpdateButton == sender) {
      Registry.StartUpdate(*entry);
      return;
    }
  }
  Host.LogDeviceText(ltError, 0, MessageText(CurrentLanguage, 14));
}

void TDevicePanels::SetUpdateBlocked(const QString& reason) {
  UpdateBlocked = reason;
  Overview.SetBatchBlocked(reason);
  for (const auto& entry : Registry.Devices) {
    if (TFWLoaderDevGroup* panel = PanelOf(*entry)) {
      panel->SetUpdateBlocked(reason);
    }
  }
}

QString LinkToolTip(const TDevEntry& entry) {
  QStringList lines;
  QString link = QString::fromLatin1(DriverKindName(entry.Kind));
  if (!entry.Node.empty()) {
    link += QLatin1Char(' ') + QString::fromStdString(entry.Node);
  }
  lines << link;
  if (!entry.Port.empty()) {
    const QString portName = DevicePortName(entry);
    lines << QStringLiteral("USB ") + QString::fromStdString(entry.Port) +
                 (portName.isEmpty() ? QString()
                                     : QStringLiteral(" (") + portName + QLatin1Char(')'));
  }
  lines << QString::fromStdString(entry.SerialText);
  // The node, port and serial come from the system and the device.
  return PlainToolTip(lines.join(QLatin1Char('\n')));
}

QString DeviceTileCaption(const TDevEntry& entry) {
  // On a fixture the slot is what people look for; its device's serial is in
  // the panel the tile brings into view.
  const QString portName = DevicePortName(entry);
  return portName.isEmpty()
             ? QString::fromStdString(DeviceSerialName(entry.SerialNumber, entry.SerialText))
             : portName;
}

TDeviceTile* TDevicePanels::TileOf(const TDevEntry& entry) const {
  const auto found = Tiles.find(&entry);
  return found == Tiles.end() ? nullptr : found->second;
}

void TDevicePanels::DeviceAdded(TDevEntry& entry) {
  const QString serialText =
      QString::fromStdString(DeviceSerialName(entry.SerialNumber, entry.SerialText));
  const QString firmwareText = QString::fromStdString(entry.FirmwareVersion.FormatVersion());
  const QString bootloaderText =
      entry.BootloaderMode ? QString::fromStdString(entry.BootloaderVersion.FormatVersion())
                           : QString();
  const QString identity = IdentityText(entry);
  const TDevicePlace place = PlaceOf(entry, identity);
  // Among the panels the same place as its tile among the tiles.
  int position = 0;
  for (const auto& other : Registry.Devices) {
    const auto known = Places.find(other.get());
    if (other.get() != &entry && PanelOf(*other) != nullptr && known != Places.end() &&
        PlacedBefore(known->second, place)) {
      ++position;
    }
  }
  auto* panel = new TFWLoaderDevGroup(Area, position, serialText, firmwareText, bootloaderText);
  entry.Panel = panel;
  // The title names the device as people know it at this station, and so do
  // the names its controls are read out by.
  const QString displayName = DeviceDisplayName(entry);
  panel->SetDeviceTitle(QString::fromUtf8(MessageText(CurrentLanguage, 44)) + displayName);
  panel->UpdateButton->setAccessibleName(
      QString::fromStdString(FormatMessage(MsgUpdateButtonName, displayName.toStdString())));
  panel->ProgressBar->setAccessibleName(
      QString::fromStdString(FormatMessage(MsgProgressName, displayName.toStdString())));
  panel->setToolTip(LinkToolTip(entry));
  panel->SetUpdateAllowed(entry.BootloaderMode);
  panel->SetUpdateBlocked(UpdateBlocked);
  QAbstractButton* button = panel->UpdateButton;
  connect(button, &QAbstractButton::clicked, this, [this, button] { UpdateButtonClick(button); });
  // The panel goes with its entry, and the connection with the panel.
  connect(panel, &TFWLoaderDevGroup::doubleClicked, this,
          [this, &entry] { emit panelDoubleClicked(entry.LogDevice()); });
  AddTile(entry, identity);
  ChainUpdateButtons();
}

void TDevicePanels::DevicePlaceChanged(TDevEntry& entry) {
  if (auto* panel = qobject_cast<TFWLoaderDevGroup*>(entry.Panel)) {
    panel->setToolTip(LinkToolTip(entry));
  }
}

void TDevicePanels::ChainUpdateButtons() {
  // Tab goes through the panels' buttons in the column's order, from the
  // device area on.
  QWidget* before = Area;
  QLayout* column = Area->layout();
  for (int i = 0; column != nullptr && i < column->count(); ++i) {
    if (auto* panel = qobject_cast<TFWLoaderDevGroup*>(column->itemAt(i)->widget())) {
      QWidget::setTabOrder(before, panel->UpdateButton);
      before = panel->UpdateButton;
    }
  }
}

TDevicePlace TDevicePanels::PlaceOf(const TDevEntry& entry, const QString& identity) {
  std::uint64_t first = ++Sightings;
  if (!identity.isEmpty()) {
    first = FirstSeen.try_emplace(identity, first).first->second;
  }
  TDevicePlace place{DevicePortName(entry), QString::fromStdString(entry.Port), first};
  Places[&entry] = place;
  return place;
}

void TDevicePanels::AddTile(TDevEntry& entry, const QString& identity) {
  const QString serialText = QString::fromStdString(entry.SerialText);
  TDeviceTile* tile = Overview.AddTile(identity, DeviceTileCaption(entry), serialText,
                                       entry.SerialNumber, Places[&entry]);
  Tiles[&entry] = tile;
  tile->SetSpokenName(DeviceDisplayName(entry));
  if (entry.BootloaderMode) {
    tile->SetState(TTileState::Waiting);
  } else {
    tile->SetState(entry.ReconnectRequired ? TTileState::Replug : TTileState::FirmwareMode);
  }
  tile->SetPercent(0);
  TFWLoaderDevGroup* panel = PanelOf(entry);
  tile->SetStatusText(panel->StatusLabel->text());
  // Both go with the panel; a tile that comes back is tied to its new one.
  connect(panel->ProgressBar, &QProgressBar::valueChanged, tile, &TDeviceTile::SetPercent);
  connect(tile, &TDeviceTile::clicked, panel, &TFWLoaderDevGroup::BringIntoView);
}

void TDevicePanels::StatusChanged(TDevEntry& entry, const std::string& text, LogTone tone) {
  if (TFWLoaderDevGroup* panel = PanelOf(entry)) {
    panel->SetStatus(QString::fromStdString(text), tone);
  }
  if (TDeviceTile* tile = TileOf(entry)) {
    tile->SetStatusText(QString::fromStdString(text));
  }
}

void TDevicePanels::UpdateStarted(TDevEntry& entry) {
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->SetUpdateAllowed(false);
  panel->UpdateStarted();
  panel->SetStatusAdvice({});
  if (TDeviceTile* tile = TileOf(entry)) {
    tile->SetAdvice({});
    tile->SetPercent(0);
    tile->SetState(TTileState::Updating);
  }
}

void TDevicePanels::UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome,
                                   bool /*deviceGone*/) {
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->SetUpdateAllowed(true);
  panel->UpdateFinished(outcome.Succeeded(), QString::fromStdString(outcome.WrittenVersion));
  const QString advice = QString::fromStdString(UpdateAdvice(outcome));
  panel->SetStatusAdvice(advice);
  if (TDeviceTile* tile = TileOf(entry)) {
    tile->SetAdvice(advice);
    tile->SetState(outcome.Succeeded() ? TTileState::Succeeded : TTileState::Failed);
  }
  // The device area stays where the user has it, whatever ends: what is
  // under the pointer is still what it was. A failure shows in its red tile
  // and the title's count; a click on the tile shows its panel.
}

void TDevicePanels::DeviceRemoved(TDevEntry& entry) {
  Places.erase(&entry);
  const auto found = Tiles.find(&entry);
  if (found == Tiles.end()) {
    return;
  }
  Overview.DeviceGone(found->second);
  Tiles.erase(found);
}

void TDevicePanels::DeviceListChanged() {
  // Room for every panel at its designed height; the column of panels asks
  // for more where panels have grown to fit their texts.
  const int count = static_cast<int>(Registry.Devices.size());
  Area->setMinimumHeight(count == 0 ? EmptyAreaHeight : PanelPitch * count);
}
