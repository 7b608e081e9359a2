// The device registry's view of the window: its timer starts the scans, its
// destruction ends them, and the panels live in its device area.
#include <QCheckBox>

#include "app/MainForm.h"
#include "devices/DeviceRegistry.h"

void TMainForm::ConnectDeviceRegistry() {
  FRegistry = std::make_unique<TDeviceRegistry>(*this);
  connect(this, &TMainForm::scanRequested, FRegistry.get(), &TDeviceRegistry::ScanForDeviceChange);
  // Every thread ends and every entry is closed and freed before the window goes.
  connect(this, &TMainForm::destroyingDevices, FRegistry.get(), &TDeviceRegistry::Shutdown,
          Qt::DirectConnection);
}

void TMainForm::SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone) {
  FRegistry->SetDeviceStatus(entry, text, tone);
}

bool TMainForm::AutoWriteChecked() const {
  return cbAutoWrite->isChecked();
}
