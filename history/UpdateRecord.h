// SPDX-License-Identifier: Apache-2.0
// One firmware update attempt as the update history keeps it: which device,
// which image, where, when and how it ended. The same record comes from the
// window and from nxfwflash, and is stored alike in the local file and on a
// shared server.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// What cut an update short, when something did.
enum class TUpdateStop { None, Close, Unplug };

// "", "close" or "unplug": how records store it.
QString UpdateStopText(TUpdateStop stop);
// The stop a stored text names; empty for a text that names none.
std::optional<TUpdateStop> UpdateStopFromText(const QString& text);

struct TUpdateRecord {
  QString Id;           // a UUID, unique across stations: a record is stored once
  QDateTime StartedAt;  // UTC
  QDateTime EndedAt;    // UTC
  QString Station;      // the computer that wrote the device
  QString Library;      // "ftdi", "nxusb" or "serial"
  QString SerialText;   // as the driver listed the device
  std::int32_t SerialNumber = 0;
  QString Port;  // the USB port path (e.g. "1-1.4"), empty when the link does not tell
  std::uint32_t ProcessorId = 0;
  QString SectorTable;  // e.g. "E (sectors 10-29)"
  QString BootloaderVersion;
  QString FirmwareBefore;  // the device's firmware version before the update
  QString ImageVersion;
  QString ImageDate;            // empty when the image carries none
  QString ImageSha256;          // lowercase hex; empty when the image could not be read
  QString ImageSource;          // "carried", or the image file's absolute path
  std::int32_t ResultCode = 0;  // 0: success
  std::uint32_t LastResponse = 0;
  QString Message;  // the final message, in the language of the program that wrote it
  std::int64_t ElapsedMs = 0;
  std::int32_t SectorsWritten = 0;
  std::int32_t SectorsSkipped = 0;  // left alone as empty
  std::int32_t SectorsProtected = 0;
  TUpdateStop StoppedBy = TUpdateStop::None;
  bool ImageApproved = false;  // the image was on the approved list when it was loaded
  QString PortName;            // the station's name for the device's port; empty when none

  bool Succeeded() const { return ResultCode == 0; }
  friend bool operator==(const TUpdateRecord&, const TUpdateRecord&) = default;
};

// A new record id.
QString NewUpdateRecordId();

// Times are stored as "yyyy-MM-ddTHH:mm:ss.zzzZ" (UTC), which sorts as the
// times do, in every database alike.
QString HistoryTimeText(const QDateTime& time);
// The time of a stored text; invalid for a text that is not one.
QDateTime HistoryTimeFromText(const QString& text);
