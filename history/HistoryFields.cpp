// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryFields.h"

namespace {

// Maps an update record to a fixed, ordered table of named JSON values. A caller walks the table
// and hands the same record to each entry's function, so names and values cannot drift apart. The
// functions keep no state of their own: texts, numbers and truth values pass through, while times,
// the processor id and the stop reason become text first.
QString Hex(std::uint32_t value) {
  // Pads to eight lower-case digits, so 0x1A2B becomes "0x00001a2b" and each id has the same
  // length.
  return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

}  // namespace

const std::array<THistoryField, HistoryFieldCount>& HistoryFields() {
  // Built once, on the first call, and shared by later ones; the language makes that first call
  // safe from several threads. The entry count must match HistoryFieldCount: one entry too many
  // does not compile, but one too few leaves a last element with a null Name and an empty Value,
  // which throws when called.
  static const std::array<THistoryField, HistoryFieldCount> fields{{
      {"id", [](const TUpdateRecord& r) { return QJsonValue(r.Id); }},
      {"startedAt",
       [](const TUpdateRecord& r) { return QJsonValue(HistoryTimeText(r.StartedAt)); }},
      {"endedAt", [](const TUpdateRecord& r) { return QJsonValue(HistoryTimeText(r.EndedAt)); }},
      {"station", [](const TUpdateRecord& r) { return QJsonValue(r.Station); }},
      {"library", [](const TUpdateRecord& r) { return QJsonValue(r.Library); }},
      {"serial", [](const TUpdateRecord& r) { return QJsonValue(r.SerialText); }},
      {"number", [](const TUpdateRecord& r) { return QJsonValue(r.SerialNumber); }},
      {"processor", [](const TUpdateRecord& r) { return QJsonValue(Hex(r.ProcessorId)); }},
      {"sectorTable", [](const TUpdateRecord& r) { return QJsonValue(r.SectorTable); }},
      {"bootloader", [](const TUpdateRecord& r) { return QJsonValue(r.BootloaderVersion); }},
      {"firmwareBefore", [](const TUpdateRecord& r) { return QJsonValue(r.FirmwareBefore); }},
      {"imageVersion", [](const TUpdateRecord& r) { return QJsonValue(r.ImageVersion); }},
      {"imageDate", [](const TUpdateRecord& r) { return QJsonValue(r.ImageDate); }},
      {"imageSha256", [](const TUpdateRecord& r) { return QJsonValue(r.ImageSha256); }},
      {"imageSource", [](const TUpdateRecord& r) { return QJsonValue(r.ImageSource); }},
      {"ok", [](const TUpdateRecord& r) { return QJsonValue(r.Succeeded()); }},
      {"code", [](const TUpdateRecord& r) { return QJsonValue(r.ResultCode); }},
      {"lastResponse",
       [](const TUpdateRecord& r) { return QJsonValue(static_cast<qint64>(r.LastResponse)); }},
      {"message", [](const TUpdateRecord& r) { return QJsonValue(r.Message); }},
      {"elapsedMs",
       [](const TUpdateRecord& r) { return QJsonValue(static_cast<qint64>(r.ElapsedMs)); }},
      {"sectorsWritten", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsWritten); }},
      {"sectorsSkipped", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsSkipped); }},
      {"sectorsProtected", [](const TUpdateRecord& r) { return QJsonValue(r.SectorsProtected); }},
      {"stoppedBy", [](const TUpdateRecord& r) { return QJsonValue(UpdateStopText(r.StoppedBy)); }},
      // Added last, so that CSV readers that take columns by place go on working.
      {"port", [](const TUpdateRecord& r) { return QJsonValue(r.Port); }},
      {"imageApproved", [](const TUpdateRecord& r) { return QJsonValue(r.ImageApproved); }},
      {"portName", [](const TUpdateRecord& r) { return QJsonValue(r.PortName); }},
  }};
  return fields;
}
