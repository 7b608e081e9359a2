// SPDX-License-Identifier: Apache-2.0
// Reads every record of a shared history server on a thread of its own, with
// the time limits the history's connections always have, so that a slow or
// absent server holds nobody up. One reading per object.
#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>
#include <vector>

#include "history/ServerAddress.h"
#include "history/UpdateRecord.h"

struct TServerRecords {
  bool Read = false;  // false: the server could not be read; Error says why
  QString Error;
  std::vector<TUpdateRecord> Records;  // oldest first
};
Q_DECLARE_METATYPE(TServerRecords)

class TServerRecordsReader : public QThread {
  Q_OBJECT

 public:
  TServerRecordsReader(TServerAddress address, QString applicationName);

 signals:
  // Emitted once, from the reader's thread.
  void recordsRead(const TServerRecords& result);

 protected:
  void run() override;

 private:
  TServerAddress Address;
  QString ApplicationName;
};
