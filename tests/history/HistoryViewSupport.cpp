// SPDX-License-Identifier: Apache-2.0
#include "HistoryViewSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSqlRecord>
#include <QTest>
#include <QTimeZone>

#include "RecordSamples.h"
#include "app/HistoryRecordModel.h"
#include "history/UpdateHistory.h"

// Each record's callback raises the count, and qWaitFor processes events so that the callbacks can
// arrive. An empty list returns true at once, as 0 equals 0.
bool WriteThroughHistory(const QString& file, const std::vector<TUpdateRecord>& records) {
  THistoryOptions options;
  options.File = file;
  options.Station = QStringLiteral("bench-1");
  QObject context;
  // The count and the context are declared outside the block, so they outlive the history whose
  // callbacks use them.
  int stored = 0;
  {
    TUpdateHistory history(options);
    // A reported problem fails the running test but does not end the wait.
    QObject::connect(&history, &TUpdateHistory::problem,
                     [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    history.Start();
    for (const TUpdateRecord& record : records) {
      history.Record(record, &context, [&stored] { ++stored; });
    }
    if (!QTest::qWaitFor([&] { return stored == static_cast<int>(records.size()); }, 20000)) {
      return false;
    }
  }
  return true;
}

TUpdateRecord RecordAt(const QString& serial, const char* utc, int resultCode,
                       const QString& station) {
  TUpdateRecord r = SampleRecord(serial, 0, resultCode);
  r.StartedAt = QDateTime::fromString(QLatin1String(utc), QStringLiteral("yyyy-MM-ddTHH:mm"));
  // The parsed text carries no zone and is taken as local time. This keeps the clock reading and
  // changes only the zone: "10:00" becomes 10:00 UTC, not 05:00 as a conversion from UTC+5 would
  // give.
  r.StartedAt.setTimeZone(QTimeZone::utc());
  // The end follows the new start, so it still agrees with the sample's elapsed time.
  r.EndedAt = r.StartedAt.addMSecs(r.ElapsedMs);
  r.Station = station;
  return r;
}

// Tests name these records by place, and the list is in order of start. Inserting or moving one
// changes the expected places and day counts.
std::vector<TUpdateRecord> BenchRecords() {
  const QString bench1 = QStringLiteral("bench-1");
  const QString bench2 = QStringLiteral("bench-2");
  std::vector<TUpdateRecord> records{
      // 0, 1: local 2024-05-01, 15:00 and 16:00.
      RecordAt(QStringLiteral("1001"), "2024-05-01T10:00", 0, bench1),
      RecordAt(QStringLiteral("1001"), "2024-05-01T11:00", 5, bench1),
      // 2: still May 1st in UTC, already May 2nd (02:00) at the bench.
      RecordAt(QStringLiteral("1002"), "2024-05-01T21:00", 0, bench1),
      // 3: local 2024-05-02.
      RecordAt(QStringLiteral("1002"), "2024-05-02T10:00", 0, bench2),
      // 4, 5, 6: local 2024-05-04; May 3rd had no updates.
      RecordAt(QStringLiteral("1003"), "2024-05-04T10:00", 20, bench1),
      RecordAt(QStringLiteral("FT-A1"), "2024-05-04T10:10", 0, bench2),
      RecordAt(QStringLiteral("NX \"7\", b"), "2024-05-04T12:00", 7, bench1),
  };
  records[6].Message = QStringLiteral("=cmd|' /C calc'!A0");
  records[6].FirmwareBefore = QStringLiteral("+NXSV-1.0");
  return records;
}

// Reads the window's own record model, not the sorted one behind the table, so the order stays
// oldest first whichever column the user sorts by.
QStringList ShownIds(const THistoryWindow& window) {
  const THistoryRecordModel& model = window.Records();
  const int column = model.record().indexOf(QStringLiteral("record_id"));
  QStringList ids;
  for (int row = 0; row < model.rowCount(); ++row) {
    ids << model.index(row, column).data().toString();
  }
  return ids;
}

// Keeps the order of the places given; each must be a valid index, as none is checked.
QStringList IdsOf(const std::vector<TUpdateRecord>& records, const std::vector<int>& places) {
  QStringList ids;
  for (const int place : places) {
    ids << records[place].Id;
  }
  return ids;
}

THistoryOptions ViewOptions(const QString& file, const QString& server) {
  THistoryOptions options;
  options.File = file;
  options.ServerText = server;
  options.Station = QStringLiteral("bench-1");
  options.ApplicationName = QStringLiteral("nxfwloader-test");
  return options;
}
