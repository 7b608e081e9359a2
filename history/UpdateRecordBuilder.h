// SPDX-License-Identifier: Apache-2.0
// The record of an update whose write thread has ended, made on the main
// thread from the thread's results and the device's entry.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "history/UpdateRecord.h"

class TDevEntry;
struct TFirmwareVersion;
class TWriteThread;

// `deviceMissing`: the device was seen gone while it was written (the
// registry's Missing mark). The message is the one the user was shown, in
// CurrentLanguage.
TUpdateRecord MakeUpdateRecord(const TDevEntry& entry, const TWriteThread& thread,
                               bool deviceMissing, const QString& station);

// The image an update was to write: as loaded, and which it was.
struct TImageRecorded {
  const TFirmwareVersion* Version = nullptr;
  std::string Source;
  std::string Sha256;
  bool Approved = false;
};

// The record of a device that was chosen but not written: not found, not in
// its bootloader, or left alone because it runs the image's version. Its
// result is as the user was shown it; it starts and ends now. `entry` is
// null for a device not found, known only by `serialText`.
TUpdateRecord MakeUnwrittenRecord(const TDevEntry* entry, const QString& serialText,
                                  std::int32_t resultCode, const QString& message,
                                  const TImageRecorded& image, const QString& station);

// The libraries under which the records of a device's chip are kept: an FTDI
// chip is the same device through the FTDI library and through the kernel's
// serial driver.
QStringList SameChipLibraries(int driverKind);
