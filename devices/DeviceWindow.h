// What the device registry needs of the main window. All of it is used on
// the main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "messages/Language.h"

class IWorkerHost;
class QWidget;

class IDeviceWindow {
 public:
  virtual ~IDeviceWindow() = default;

  // One log line with the device column of `deviceNumber` (0: no device).
  virtual void LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) = 0;
  // The area that holds the device panels (DevPanel).
  virtual QWidget* DevicePanelArea() = 0;
  // "Update automatically".
  virtual bool AutoWriteChecked() const = 0;
  // What the scan and write threads call back into.
  virtual IWorkerHost& WorkerHost() = 0;
};
