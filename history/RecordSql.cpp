// SPDX-License-Identifier: Apache-2.0
#include "history/RecordSql.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Maps an update record to a database row and back. Writing goes by placeholder name: the insert
// text names them and BindRecord fills them. Reading goes by position: TRecordColumns looks the
// column names up in the result, and ReadRecord fetches values through those indexes, with numbers
// brought into their field's range on the way. A new column therefore has to be added to the
// insert text, the select list, BindRecord, ColumnNames, TColumn and ReadRecord alike.
template <class T>
T Clamped(const QVariant& value) {
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  if (!ok) {
    return 0;
  }
  // Values out of range stop at the nearest end instead of wrapping: as std::uint32_t, -1 becomes
  // 0 and 5000000000 becomes 4294967295.
  return static_cast<T>(
      std::clamp<qlonglong>(number, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

// The table's name goes into the SQL as it stands, since names cannot be bound, so it must come
// from the program and not from data. A record_id already stored leaves its row unchanged without
// an error, so the same record can be inserted again.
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

// Also lists seq, which the insert does not set. The order is free, because reading finds columns
// by name.
const QString RecordColumnsSql = QStringLiteral(
    "seq, record_id, started_at, ended_at, station, library, serial_text, serial_number,"
    " processor_id, sector_table, bootloader_version, firmware_before, image_version, image_date,"
    " image_sha256, image_source, result_code, last_response, elapsed_ms, sectors_written,"
    " sectors_skipped, sectors_protected, stopped_by, message, port, image_approved, port_name");

// The query must already be prepared with the insert's text. All 26 placeholders are bound here;
// executing is left to the caller.
void BindRecord(QSqlQuery& query, const TUpdateRecord& r) {
  const auto text = [&query](const char* name, const QString& value) {
    // Never NULL: the columns are NOT NULL, and an empty text is a value.
    query.bindValue(QLatin1String(name), value.isNull() ? QStringLiteral("") : value);
  };
  // Takes 64 bits because some columns are read back as unsigned 32-bit: 4294967295 must not turn
  // into -1.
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

namespace {

// The fields in the order of TRecordColumns::Index.
constexpr const char* ColumnNames[] = {
    "record_id",
    "started_at",
    "ended_at",
    "station",
    "library",
    "serial_text",
    "serial_number",
    "processor_id",
    "sector_table",
    "bootloader_version",
    "firmware_before",
    "image_version",
    "image_date",
    "image_sha256",
    "image_source",
    "result_code",
    "last_response",
    "elapsed_ms",
    "sectors_written",
    "sectors_skipped",
    "sectors_protected",
    "stopped_by",
    "message",
    "port",
    "image_approved",
    "port_name",
    "seq",
};
// Checks the number of names, not their order: two swapped entries would still compile and fill
// fields from the wrong columns.
static_assert(std::size(ColumnNames) == TRecordColumns::Count);

// Each value is a place in ColumnNames and so in TRecordColumns::Index: cId is 0 for "record_id",
// cPortName 25 for "port_name". "seq", at 26, has no value here because ReadRecord does not use
// it.
enum TColumn {
  cId,
  cStartedAt,
  cEndedAt,
  cStation,
  cLibrary,
  cSerialText,
  cSerialNumber,
  cProcessorId,
  cSectorTable,
  cBootloaderVersion,
  cFirmwareBefore,
  cImageVersion,
  cImageDate,
  cImageSha256,
  cImageSource,
  cResultCode,
  cLastResponse,
  cElapsedMs,
  cSectorsWritten,
  cSectorsSkipped,
  cSectorsProtected,
  cStoppedBy,
  cMessage,
  cPort,
  cImageApproved,
  cPortName,
};

}  // namespace

// The query must have been executed, or its record has no columns to find. A name that is not in
// the result gets -1.
TRecordColumns::TRecordColumns(const QSqlQuery& query) {
  const QSqlRecord record = query.record();
  for (std::size_t i = 0; i < std::size(ColumnNames); ++i) {
    Index[i] = record.indexOf(QLatin1String(ColumnNames[i]));
  }
}

// Looks all the names up again on each call; the overload below takes indexes worked out once.
TUpdateRecord ReadRecord(const QSqlQuery& query) {
  return ReadRecord(query, TRecordColumns(query));
}

// The query must stand on a row, and columns must come from a query with the same select list, or
// the indexes point at other fields.
TUpdateRecord ReadRecord(const QSqlQuery& query, const TRecordColumns& columns) {
  // A column the query lacks reads as empty.
  const auto value = [&query, &columns](TColumn column) {
    const int index = columns.Index[column];
    return index < 0 ? QVariant() : query.value(index);
  };
  const auto text = [&value](TColumn column) { return value(column).toString(); };
  TUpdateRecord r;
  r.Id = text(cId);
  r.StartedAt = HistoryTimeFromText(text(cStartedAt));
  r.EndedAt = HistoryTimeFromText(text(cEndedAt));
  r.Station = text(cStation);
  r.Library = text(cLibrary);
  r.SerialText = text(cSerialText);
  r.SerialNumber = Clamped<std::int32_t>(value(cSerialNumber));
  r.ProcessorId = Clamped<std::uint32_t>(value(cProcessorId));
  r.SectorTable = text(cSectorTable);
  r.BootloaderVersion = text(cBootloaderVersion);
  r.FirmwareBefore = text(cFirmwareBefore);
  r.ImageVersion = text(cImageVersion);
  r.ImageDate = text(cImageDate);
  r.ImageSha256 = text(cImageSha256);
  r.ImageSource = text(cImageSource);
  r.ResultCode = Clamped<std::int32_t>(value(cResultCode));
  r.LastResponse = Clamped<std::uint32_t>(value(cLastResponse));
  r.ElapsedMs = Clamped<std::int64_t>(value(cElapsedMs));
  r.SectorsWritten = Clamped<std::int32_t>(value(cSectorsWritten));
  r.SectorsSkipped = Clamped<std::int32_t>(value(cSectorsSkipped));
  r.SectorsProtected = Clamped<std::int32_t>(value(cSectorsProtected));
  // A text that is no known stop reads as None, so the rest of the record is still delivered.
  r.StoppedBy = UpdateStopFromText(text(cStoppedBy)).value_or(TUpdateStop::None);
  r.Message = text(cMessage);
  r.Port = text(cPort);
  // Any number but 0 counts as approved; a missing column gives 0, so not approved.
  r.ImageApproved = Clamped<std::int32_t>(value(cImageApproved)) != 0;
  r.PortName = text(cPortName);
  return r;
}

// Appends to what the vector already holds. The loop steps before it reads, so a row the query
// already stands on is passed over. A failed fetch ends it just as the last row does.
void ReadRecords(QSqlQuery& query, std::vector<TUpdateRecord>& records) {
  while (query.next()) {
    records.push_back(ReadRecord(query));
  }
}
