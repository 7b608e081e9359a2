// SPDX-License-Identifier: Apache-2.0
// Reads every record of a shared history server on a thread of its own, with
// the time limits the history's connections always have, so that a slow or
// absent server holds nobody up. One reading per object: its outcome is
// there for the handlers of the thread's finished signal.
#pragma once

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

class TServerRecordsReader : public QThread {
  Q_OBJECT

 public:
  TServerRecordsReader(TServerAddress address, QString applicationName);
  ~TServerRecordsReader() override;

  // What was read, handed over once; for the finished signal's handlers on
  // the main thread.
  TServerRecords TakeOutcome() { return std::move(Result); }

 protected:
  void run() override;

 private:
  TServerAddress Address;
  QString ApplicationName;
  TServerRecords Result;
};
