// SPDX-License-Identifier: Apache-2.0
// What the device registry needs of the front end that runs it, and what it
// tells the views of its devices. The window's panels are one view, the
// headless front end's report another. All of it runs on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "link/DevEntry.h"
#include "messages/Language.h"
#include "messages/LogDevice.h"

class IWorkerHost;
struct TUpdateOutcome;

class IRegistryHost {
 public:
  virtual ~IRegistryHost() = default;

  // One event log line with the device column of `deviceNumber` (0: none).
  virtual void LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) = 0;
  // The log line of an update's end. A front end that shows the result in a
  // place of its own may keep the line to its log file.
  virtual void LogUpdateEnd(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
    LogDeviceText(tone, deviceNumber, text);
  }
  // The same two for a line about a device known by its serial text too; a
  // front end that names devices by number alone takes the number.
  virtual void LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
    LogDeviceText(tone, device.Number, text);
  }
  virtual void LogDeviceUpdateEnd(LogTone tone, const TLogDevice& device, const std::string& text) {
    LogUpdateEnd(tone, device.Number, text);
  }
  // A device found in its bootloader is updated at once.
  virtual bool AutoWriteChecked() const = 0;
  // Whether updates started for many devices at once (automatic updating, a
  // batch action) leave this one as it is, such as one that already holds
  // the image's version; the host says so in the log. An update the user
  // starts for the device itself is never left.
  virtual bool LeavesDevice(const TDevEntry& entry) {
    static_cast<void>(entry);
    return false;
  }
  // What the scan and write threads call back into.
  virtual IWorkerHost& WorkerHost() = 0;
};

class IDeviceView {
 public:
  virtual ~IDeviceView() = default;

  // A device has been listed (its entry is in the registry's list).
  virtual void DeviceAdded(TDevEntry& entry) = 0;
  // The device's status line: what it is doing or how it ended.
  virtual void StatusChanged(TDevEntry& entry, const std::string& text, LogTone tone) = 0;
  virtual void UpdateStarted(TDevEntry& entry) = 0;
  // Not called for updates stopped by the program's shutdown. `deviceGone`:
  // the device was unplugged, and its entry is removed right after.
  virtual void UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome, bool deviceGone) = 0;
  // The device's entry is about to be removed: the device went away (or, sent
  // to its bootloader, is forgotten until it comes back).
  virtual void DeviceRemoved(TDevEntry& entry) { static_cast<void>(entry); }
  // A listed device is at another node or port now (entry.Node, entry.Port).
  virtual void DevicePlaceChanged(TDevEntry& entry) { static_cast<void>(entry); }
  // Devices were listed or removed.
  virtual void DeviceListChanged() = 0;
};
