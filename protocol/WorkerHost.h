// What a worker thread (device scan, firmware update) may ask of the window.
// The window implements it; tests and other front ends can too.
#pragma once

#include <cstdint>
#include <string>

#include "app/language/Language.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareVersion.h"

class TDevEntry;

enum class ImageLoadResult { Loaded, Failed, Raised };

class IWorkerHost {
 public:
  virtual ~IWorkerHost() = default;

  // Called on a worker thread. Each returns when the main thread has carried
  // it out, or at once when the host is closing and no longer serves them.
  virtual void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) = 0;
  virtual void PostProgress(TDevEntry& device, int percent) = 0;
  // Re-reads the firmware image into the worker's own list and record.
  // Raised: the load ended by an error (such as the block-size limit).
  virtual ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version) = 0;

  // Read without the main thread: the state at the moment of the call.
  virtual bool StartApplicationChecked() const = 0;
  virtual bool DontCheckCompatibility() const = 0;
};
