// SPDX-License-Identifier: Apache-2.0
// Records for tests, each with a new id and every field filled.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

#include "history/UpdateRecord.h"

// A record of `serial` that ended `minute` minutes after a fixed hour (UTC).
inline TUpdateRecord SampleRecord(const QString& serial, int minute, std::int32_t resultCode = 0,
                                  const QString& library = QStringLiteral("ftdi")) {
  const QDateTime hour(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
  TUpdateRecord r;
  r.Id = NewUpdateRecordId();
  r.StartedAt = hour.addSecs(minute * 60);
  r.EndedAt = r.StartedAt.addMSecs(12345);
  r.Station = QStringLiteral("bench-1");
  r.Library = library;
  r.SerialText = serial;
  r.SerialNumber = serial.toInt();
  r.Port = QStringLiteral("1-1.4");
  r.ProcessorId = 0x26013F37;
  r.SectorTable = QStringLiteral("E (sectors 10-29)");
  r.BootloaderVersion = QStringLiteral("NXBL-1.05");
  r.FirmwareBefore = QStringLiteral("NXSV-10.70");
  r.ImageVersion = QStringLiteral("NXSV-10.80");
  r.ImageDate = QStringLiteral("01-02-2023 10:11:12");
  r.ImageSha256 = QString(64, QLatin1Char('a'));
  r.ImageSource = QStringLiteral("/srv/images/fw.eraw");
  r.ResultCode = resultCode;
  r.LastResponse = resultCode == 0 ? 0 : 0x8A;
  r.Message = resultCode == 0 ? QStringLiteral("Firmware updating is successfully completed")
                              : QStringLiteral("Device is locked");
  r.ElapsedMs = 12345;
  r.SectorsWritten = 6;
  r.SectorsSkipped = 1;
  r.SectorsProtected = resultCode == 0 ? 0 : 1;
  r.StoppedBy = TUpdateStop::None;
  r.ImageApproved = true;
  r.PortName = QStringLiteral("slot 3");
  return r;
}

// Records meant to trip a grouping up: stored out of start order, two
// images with records at the same start,
// the last minute of a local day beside the first of the next, two stations
// and failures in every group.
inline std::vector<TUpdateRecord> GroupingSampleRecords() {
  const QDateTime lateEvening(QDate(2024, 5, 1), QTime(23, 59, 30));  // local
  const struct {
    const char* Station;
    char Image;
    qint64 SecondsAfter;
    int Code;
    std::int64_t Ms;
  } rows[] = {{"bench-2", 'c', 60, 0, 40000}, {"bench-1", 'b', 0, 0, 10000},
              {"bench-1", 'a', 0, 5, 100000}, {"bench-2", 'a', 3600, 0, 20000},
              {"bench-1", 'b', 29, 9, 30000}, {"bench-1", 'a', -86400, 0, 7000},
              {"bench-2", 'c', 31, 0, 41000}, {"bench-2", 'b', 90000, 3, 8000}};
  std::vector<TUpdateRecord> records;
  int minute = 0;
  for (const auto& row : rows) {
    TUpdateRecord r = SampleRecord(QStringLiteral("7"), minute++, row.Code);
    r.StartedAt = lateEvening.addSecs(row.SecondsAfter).toUTC();
    r.Station = QString::fromLatin1(row.Station);
    r.ImageSha256 = QString(64, QLatin1Char(row.Image));
    r.ImageVersion = QStringLiteral("NXSV-10.8") + QLatin1Char(row.Image);
    r.ElapsedMs = row.Ms;
    records.push_back(r);
  }
  return records;
}
