#include "history/RecordSql.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace {

template <class T>
T Clamped(const QVariant& value) {
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  if (!ok) {
    return 0;
  }
  return static_cast<T>(
      std::clamp<qlonglong>(number, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

QString InsertRecordSqlInto(const QString& table) {
  return QStringLiteral("INSERT INTO ") + table +
         QStringLiteral(
             " (record_id, started_at, ended_at, station, library, serial_text,"
             " serial_number, processor_id, sector_table, bootloader_version, firmware_before,"
             " image_version, image_date, image_sha256, image_source, result_code, last_response,"
             " elapsed_ms, sectors_written, sectors_skipped, sectors_protected, stopped_by,"
             " message, port, image_approved, port_name)"
             " VALUES (:record_id, :started_at, :ended_at, :station, :library, :serial_text,"
             " :serial_number, :processor_id, :sector_table, :bootloader_version,"
             " :firmware_before, :image_version, :image_date, :image_sha256, :image_source,"
             " :result_code, :last_response, :elapsed_ms, :sectors_written, :sectors_skipped,"
             " :sectors_protected, :stopped_by, :message, :port, :image_approved, :port_name)"
             " ON CONFLICT (record_id) DO NOTHING");
}

const QString InsertRecordSql = InsertRecordSqlInto(QStringLiteral("update_history"));

const QString RecordColumnsSql = QStringLiteral(
    "seq, record_id, started_at, ended_at, station, library, serial_text, serial_number,"
    " processor_id, sector_table, bootloader_version, firmware_before, image_version, image_date,"
    " image_sha256, image_source, result_code, last_response, elapsed_ms, sectors_written,"
    " sectors_skipped, sectors_protected, stopped_by, message, port, image_approved, port_name");

void BindRecord(QSqlQuery& query, const TUpdateRecord& r) {
  const auto text = [&query](const char* name, const QString& value) {
    // Never NULL: the columns are NOT NULL, and an empty text is a value.
    query.bindValue(QLatin1String(name), value.isNull() ? QStringLiteral("") : value);
  };
  const auto number = [&query](const char* name, qlonglong value) {
    query.bindValue(QLatin1String(name), value);
  };
  text(":record_id", r.Id);
  text(":started_at", HistoryTimeText(r.StartedAt));
  text(":ended_at", HistoryTimeText(r.EndedAt));
  text(":station", r.Station);
  text(":library", r.Library);
  text(":serial_text", r.SerialText);
  number(":serial_number", r.SerialNumber);
  number(":processor_id", r.ProcessorId);
  text(":sector_table", r.SectorTable);
  text(":bootloader_version", r.BootloaderVersion);
  text(":firmware_before", r.FirmwareBefore);
  text(":image_version", r.ImageVersion);
  text(":image_date", r.ImageDate);
  text(":image_sha256", r.ImageSha256);
  text(":image_source", r.ImageSource);
  number(":result_code", r.ResultCode);
  number(":last_response", r.LastResponse);
  number(":elapsed_ms", r.ElapsedMs);
  number(":sectors_written", r.SectorsWritten);
  number(":sectors_skipped", r.SectorsSkipped);
  number(":sectors_protected", r.SectorsProtected);
  text(":stopped_by", UpdateStopText(r.StoppedBy));
  text(":message", r.Message);
  text(":port", r.Port);
  number(":image_approved", r.ImageApproved ? 1 : 0);
  text(":port_name", r.PortName);
}

TUpdateRecord ReadRecord(const QSqlQuery& query) {
  const auto value = [&query](const char* name) { return query.value(QLatin1String(name)); };
  const auto text = [&value](const char* name) { return value(name).toString(); };
  TUpdateRecord r;
  r.Id = text("record_id");
  r.StartedAt = HistoryTimeFromText(text("started_at"));
  r.EndedAt = HistoryTimeFromText(text("ended_at"));
  r.Station = text("station");
  r.Library = text("library");
  r.SerialText = text("serial_text");
  r.SerialNumber = Clamped<std::int32_t>(value("serial_number"));
  r.ProcessorId = Clamped<std::uint32_t>(value("processor_id"));
  r.SectorTable = text("sector_table");
  r.BootloaderVersion = text("bootloader_version");
  r.FirmwareBefore = text("firmware_before");
  r.ImageVersion = text("image_version");
  r.ImageDate = text("image_date");
  r.ImageSha256 = text("image_sha256");
  r.ImageSource = text("image_source");
  r.ResultCode = Clamped<std::int32_t>(value("result_code"));
  r.LastResponse = Clamped<std::uint32_t>(value("last_response"));
  r.ElapsedMs = Clamped<std::int64_t>(value("elapsed_ms"));
  r.SectorsWritten = Clamped<std::int32_t>(value("sectors_written"));
  r.SectorsSkipped = Clamped<std::int32_t>(value("sectors_skipped"));
  r.SectorsProtected = Clamped<std::int32_t>(value("sectors_protected"));
  r.StoppedBy = UpdateStopFromText(text("stopped_by")).value_or(TUpdateStop::None);
  r.Message = text("message");
  r.Port = text("port");
  r.ImageApproved = Clamped<std::int32_t>(value("image_approved")) != 0;
  r.PortName = text("port_name");
  return r;
}

void ReadRecords(QSqlQuery& query, std::vector<TUpdateRecord>& records) {
  while (query.next()) {
    records.push_back(ReadRecord(query));
  }
}
