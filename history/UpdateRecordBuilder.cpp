// SPDX-License-Identifier: Apache-2.0
#include "history/UpdateRecordBuilder.h"

#include <cmath>

#include "link/DevEntry.h"
#include "link/PortNames.h"
#include "protocol/SectorMap.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"

namespace {

// Builds history records of update attempts in two ways: from the results of an ended write
// thread, or from a result the caller states for a device that was never written. Both give the
// record a fresh id and share the same device and image fillers, so a device reads alike in either
// kind. Nothing is stored here, and a field left unset keeps its default from TUpdateRecord.
QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A close outranks an unplug: with both flags set, the record says Close.
TUpdateStop StopOf(const TUpdateOutcome& outcome) {
  if (outcome.StoppedByClose) {
    return TUpdateStop::Close;
  }
  return outcome.StoppedByUnplug ? TUpdateStop::Unplug : TUpdateStop::None;
}

// The device as the scan listed it.
void FillDevice(TUpdateRecord& record, const TDevEntry& entry) {
  record.Library = QString::fromLatin1(DriverKindName(entry.Kind));
  record.SerialText = Text(entry.SerialText);
  record.SerialNumber = entry.SerialNumber;
  record.Port = Text(entry.Port);
  record.PortName = DevicePortName(entry);
  record.ProcessorId = entry.ProcessorId;
  record.SectorTable =
      Text(SectorTableText(SelectSectorTable(entry.ProcessorId, entry.BootloaderVersion.Suffix)));
  record.BootloaderVersion = Text(entry.BootloaderVersion.FormatVersion());
  record.FirmwareBefore = Text(entry.FirmwareVersion.FormatVersion());
}

void FillImage(TUpdateRecord& record, const TFirmwareVersion& image, const std::string& source,
               const std::string& sha256) {
  // An image that was never read has no version and no date.
  if (!image.Family.empty() || image.Version != 0) {
    record.ImageVersion = Text(image.FormatVersion());
  }
  // Only the whole part decides: a date of 0.5 truncates to 0 and leaves ImageDate empty.
  if (std::trunc(image.Date) != 0) {
    record.ImageDate = Text(image.FormatDate());
  }
  record.ImageSha256 = Text(sha256);
  record.ImageSource = Text(source);
}

}  // namespace

TUpdateRecord MakeUpdateRecord(const TDevEntry& entry, const TWriteThread& thread,
                               bool deviceMissing, const QString& station) {
  TUpdateRecord record;
  record.Id = NewUpdateRecordId();
  record.StartedAt = thread.StartedAt;
  record.EndedAt = thread.EndedAt;
  record.Station = station;
  FillDevice(record, entry);
  FillImage(record, thread.LoadedImage(), thread.LoadedImageOrigin().Source,
            thread.LoadedImageOrigin().Sha256);
  record.ImageApproved = thread.LoadedImageOrigin().Approved;
  record.ResultCode = thread.ResultCode;
  record.LastResponse = thread.LastResponse;
  // Message and StoppedBy both come from this one outcome, so they cannot contradict each other.
  const TUpdateOutcome outcome = OutcomeOf(thread, deviceMissing);
  record.Message = Text(outcome.Message);
  record.ElapsedMs = thread.ElapsedMs;
  record.SectorsWritten = thread.SectorsWritten;
  record.SectorsSkipped = thread.SectorsSkipped;
  record.SectorsProtected = thread.SectorsProtected;
  record.StoppedBy = StopOf(outcome);
  return record;
}

TUpdateRecord MakeUnwrittenRecord(const TDevEntry* entry, const QString& serialText,
                                  std::int32_t resultCode, const QString& message,
                                  const TImageRecorded& image, const QString& station) {
  TUpdateRecord record;
  record.Id = NewUpdateRecordId();
  record.StartedAt = QDateTime::currentDateTimeUtc();
  // Copied rather than read from the clock again, so both times are equal and agree with
  // ElapsedMs, which stays 0.
  record.EndedAt = record.StartedAt;
  record.Station = station;
  if (entry != nullptr) {
    FillDevice(record, *entry);
  } else {
    // With no entry, Library and Port stay empty and SerialNumber stays 0, even for a text such as
    // "7".
    record.SerialText = serialText;
  }
  // Without a version the whole image part is skipped, including a Source or Sha256 that was
  // given.
  if (image.Version != nullptr) {
    FillImage(record, *image.Version, image.Source, image.Sha256);
    record.ImageApproved = image.Approved;
  }
  record.ResultCode = resultCode;
  record.Message = message;
  return record;
}

QStringList SameChipLibraries(int driverKind) {
  // Either kind gives the same list, "ftdi" then "serial", so records written through one link are
  // found through the other.
  if (driverKind == dkFtdi || driverKind == dkKernelSerial) {
    return {QString::fromLatin1(DriverKindName(dkFtdi)),
            QString::fromLatin1(DriverKindName(dkKernelSerial))};
  }
  // DriverKind has int as its fixed underlying type, so the cast is defined for any number; an
  // unknown one is named "nxusb".
  return {QString::fromLatin1(DriverKindName(static_cast<DriverKind>(driverKind)))};
}
