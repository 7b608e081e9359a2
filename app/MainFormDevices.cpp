// The device registry's host: the window's timer starts the scans, its
// destruction ends them, and the panels in its device area show the devices.
#include <QCheckBox>

#include "app/MainForm.h"
#include "devices/DeviceOverview.h"
#include "devices/DevicePanels.h"
#include "registry/DeviceRegistry.h"

void TMainForm::ConnectDeviceRegistry() {
  FRegistry = std::make_unique<TDeviceRegistry>(*this);
  FPanels = std::make_unique<TDevicePanels>(DevPanel, *DeviceOverview, *FRegistry, *this);
  FRegistry->ShowIn(*FPanels);
  connect(FPanels.get(), &TDevicePanels::panelDoubleClicked, this, &TMainForm::ShowOnlyDeviceLines);
  connect(this, &TMainForm::scanRequested, FRegistry.get(), &TDeviceRegistry::ScanForDeviceChange);
  // Every thread ends and every entry is closed and freed before the window goes.
  connect(this, &TMainForm::destroyingDevices, FRegistry.get(), &TDeviceRegistry::Shutdown,
          Qt::DirectConnection);
}

void TMainForm::SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone) {
  FPanels->StatusChanged(entry, text, tone);
}
