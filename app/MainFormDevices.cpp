// SPDX-License-Identifier: Apache-2.0
// The device registry's host: the window's timer starts the scans, its
// destruction ends them, and the panels in its device area show the devices.
#include <QCheckBox>
#include <QMenu>

#include "app/MainForm.h"
#include "app/WindowMessages.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePanels.h"
#include "registry/DeviceRegistry.h"

void TMainForm::ConnectDeviceRegistry() {
  FRegistry = std::make_unique<TDeviceRegistry>(*this);
  FPanels = std::make_unique<TDevicePanels>(DevPanel, *DeviceOverview, *FRegistry, *this);
  FRegistry->ShowIn(*FPanels);
  connect(FPanels.get(), &TDevicePanels::panelDoubleClicked, this, &TMainForm::ShowOnlyDeviceLines);
  ConnectDeviceTiles();
  connect(this, &TMainForm::scanRequested, FRegistry.get(), &TDeviceRegistry::ScanForDeviceChange);
  // Every thread ends and every entry is closed and freed before the window goes.
  connect(this, &TMainForm::destroyingDevices, FRegistry.get(), &TDeviceRegistry::Shutdown,
          Qt::DirectConnection);
}

void TMainForm::SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone) {
  FPanels->StatusChanged(entry, text, tone);
}

void TMainForm::ConnectDeviceTiles() {
  // A tile stands for its device as its panel does: a double click shows only
  // that device's log lines; its menu also offers them and the device's
  // recorded updates.
  connect(DeviceOverview, &TDeviceOverview::DeviceActivated, this,
          [this](const QString& serialText, std::int32_t number) {
            ShowOnlyDeviceLines({number, serialText.toStdString(), {}});
          });
  connect(DeviceOverview, &TDeviceOverview::TileMenuRequested, this,
          [this](QMenu* menu, const QString& serialText, std::int32_t number) {
            const TLogDevice device{number, serialText.toStdString(), {}};
            const std::string name = DeviceSerialName(number, device.SerialText);
            menu->addAction(QString::fromStdString(FormatMessage(msgLogOnlyDevice, name)), this,
                            [this, device] { ShowOnlyDeviceLines(device); });
            menu->addAction(QString::fromStdString(FormatMessage(msgDeviceHistory, name)), this,
                            [this, serialText] { ShowHistory(serialText); });
          });
}
