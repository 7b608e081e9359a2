#include "devices/DevicePanels.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include "devices/DeviceDisplayName.h"
#include "devices/DevicePanel.h"
#include "link/PortNames.h"
#include "protocol/UpdateOutcome.h"
#include "registry/DeviceRegistry.h"

namespace {

constexpr int PanelPitch = DesignedPanelHeight + 2 * TFWLoaderDevGroup::PanelMargin;
constexpr int EmptyAreaHeight = 90;
constexpr int PanelTopStep = 80;

}  // namespace

TDevicePanels::TDevicePanels(QWidget* area, TDeviceRegistry& registry, IRegistryHost& host)
    : Area(area), Registry(registry), Host(host) {}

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
  // A tooltip takes text that looks like markup for markup; the node, port
  // and serial come from the system and the device, so such a text is shown
  // as the plain text it is.
  const QString text = lines.join(QLatin1Char('\n'));
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

void TDevicePanels::DeviceAdded(TDevEntry& entry) {
  const QString serialText =
      QString::fromStdString(DeviceSerialName(entry.SerialNumber, entry.SerialText));
  const QString firmwareText = QString::fromStdString(entry.FirmwareVersion.FormatVersion());
  const QString bootloaderText =
      entry.BootloaderMode ? QString::fromStdString(entry.BootloaderVersion.FormatVersion())
                           : QString();
  const int top = PanelTopStep * static_cast<int>(Registry.Devices.size());
  auto* panel = new TFWLoaderDevGroup(Area, top, serialText, firmwareText, bootloaderText);
  entry.Panel = panel;
  // The title names the device as people know it at this station.
  panel->setTitle(QString::fromUtf8(MessageText(CurrentLanguage, 44)) + DeviceDisplayName(entry));
  panel->setToolTip(LinkToolTip(entry));
  panel->SetUpdateAllowed(entry.BootloaderMode);
  panel->SetUpdateBlocked(UpdateBlocked);
  QAbstractButton* button = panel->UpdateButton;
  connect(button, &QAbstractButton::clicked, this, [this, button] { UpdateButtonClick(button); });
  // The panel goes with its entry, and the connection with the panel.
  connect(panel, &TFWLoaderDevGroup::doubleClicked, this,
          [this, &entry] { emit panelDoubleClicked(entry.LogDevice()); });
}

void TDevicePanels::StatusChanged(TDevEntry& entry, const std::string& text, LogTone tone) {
  if (TFWLoaderDevGroup* panel = PanelOf(entry)) {
    panel->SetStatus(QString::fromStdString(text), tone);
  }
}

void TDevicePanels::UpdateStarted(TDevEntry& entry) {
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->SetUpdateAllowed(false);
  panel->UpdateStarted();
}

void TDevicePanels::UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome,
                                   bool deviceGone) {
  TFWLoaderDevGroup* panel = PanelOf(entry);
  panel->SetUpdateAllowed(true);
  panel->UpdateFinished(outcome.Succeeded(), QString::fromStdString(outcome.WrittenVersion));
  if (!outcome.Succeeded() && !deviceGone) {
    // A failure among many devices is not left out of sight; the panel is
    // shown once its new status has been laid out.
    QMetaObject::invokeMethod(panel, &TFWLoaderDevGroup::BringIntoView, Qt::QueuedConnection);
  }
}

void TDevicePanels::DeviceListChanged() {
  // Room for every panel at its designed height; the column of panels asks
  // for more where panels have grown to fit their texts.
  const int count = static_cast<int>(Registry.Devices.size());
  Area->setMinimumHeight(count == 0 ? EmptyAreaHeight : PanelPitch * count);
}
