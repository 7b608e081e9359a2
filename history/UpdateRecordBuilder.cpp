#include "history/UpdateRecordBuilder.h"

#include <cmath>

#include "link/DevEntry.h"
#include "protocol/SectorMap.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"

namespace {

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

TUpdateStop StopOf(const TWriteThread& thread, bool deviceMissing) {
  if (thread.StoppedByClose()) {
    return TUpdateStop::Close;
  }
  if (thread.ResultCode != TWriteThread::rcSuccess && (thread.DeviceLost() || deviceMissing)) {
    return TUpdateStop::Unplug;
  }
  return TUpdateStop::None;
}

}  // namespace

TUpdateRecord MakeUpdateRecord(const TDevEntry& entry, const TWriteThread& thread,
                               bool deviceMissing, const QString& station) {
  TUpdateRecord record;
  record.Id = NewUpdateRecordId();
  record.StartedAt = thread.StartedAt;
  record.EndedAt = thread.EndedAt;
  record.Station = station;
  record.Library = QString::fromLatin1(DriverKindName(entry.Kind));
  record.SerialText = Text(entry.SerialText);
  record.SerialNumber = entry.SerialNumber;
  record.Port = Text(entry.Port);
  record.ProcessorId = entry.ProcessorId;
  record.SectorTable =
      Text(SectorTableText(SelectSectorTable(entry.ProcessorId, entry.BootloaderVersion.Suffix)));
  record.BootloaderVersion = Text(entry.BootloaderVersion.FormatVersion());
  record.FirmwareBefore = Text(entry.FirmwareVersion.FormatVersion());
  const TFirmwareVersion& image = thread.LoadedImage();
  // An image that was never read has no version and no date.
  if (!image.Family.empty() || image.Version != 0) {
    record.ImageVersion = Text(image.FormatVersion());
  }
  if (std::trunc(image.Date) != 0) {
    record.ImageDate = Text(image.FormatDate());
  }
  record.ImageSha256 = Text(thread.LoadedImageOrigin().Sha256);
  record.ImageSource = Text(thread.LoadedImageOrigin().Source);
  record.ResultCode = thread.ResultCode;
  record.LastResponse = thread.LastResponse;
  record.Message = Text(OutcomeOf(thread).Message);
  record.ElapsedMs = thread.ElapsedMs;
  record.SectorsWritten = thread.SectorsWritten;
  record.SectorsSkipped = thread.SectorsSkipped;
  record.SectorsProtected = thread.SectorsProtected;
  record.StoppedBy = StopOf(thread, deviceMissing);
  return record;
}
