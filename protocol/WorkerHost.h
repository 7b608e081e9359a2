// SPDX-License-Identifier: Apache-2.0
// What a worker thread (device scan, firmware update) may ask of the window.
// The window implements it; tests and other front ends can too.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareVersion.h"
#include "link/DevEntry.h"
#include "messages/Language.h"
#include "messages/LogDevice.h"

enum class ImageLoadResult { Loaded, Failed, Raised };

// Which image a load read: where it came from ("carried", or the file's
// absolute path) and the SHA-256 of its bytes as lowercase hex. Empty when
// nothing was read. Approved: the host found it on the approved images' list.
struct TImageOrigin {
  std::string Source;
  std::string Sha256;
  bool Approved = false;
};

class IWorkerHost {
 public:
  virtual ~IWorkerHost() = default;

  // Called on a worker thread. The host may carry them out after they return,
  // but in posting order, none lost, and all of a thread's before its end
  // handler runs; `device` stays alive until then.
  virtual void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) = 0;
  // The same for a line about a device known by its serial text too; a host
  // that names devices by number alone takes the number.
  virtual void PostDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
    PostLogLine(tone, device.Number, text);
  }
  // The same for one of an update's "Part N of M" lines, which a host may
  // let the user hide; a host that does not tells them apart from no other.
  virtual void PostPartLine(LogTone tone, const TLogDevice& device, const std::string& text) {
    PostDeviceLine(tone, device, text);
  }
  virtual void PostProgress(TDevEntry& device, int percent) = 0;
  // Re-reads the firmware image into the worker's own list and record, and
  // says which image it was; returns when the main thread has done it, or at
  // once as Failed when the host is closing. Raised: the load ended by an
  // error (such as the block-size limit).
  virtual ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                                    TImageOrigin& origin) = 0;

  // Read without the main thread: the state at the moment of the call.
  virtual bool StartApplicationChecked() const = 0;
  virtual bool DontCheckCompatibility() const = 0;
};
