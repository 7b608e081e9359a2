// SPDX-License-Identifier: Apache-2.0
// The thread that keeps the local history file: it opens the file, then does
// the work handed to it (a record committed in a transaction of its own, a
// device's last record looked up) in the order it came. Whoever hands work
// over never waits for it.
#pragma once

#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "history/HistoryDatabase.h"
#include "history/JobQueue.h"

class THistoryWriter : public QThread {
 public:
  // Runs on the writer's thread with the open file, or null when the file
  // could not be opened.
  using TJob = std::function<void(THistoryDatabase* file)>;

  // `opened` is called on the writer's thread once opening is done: with an
  // empty text when the file is open, or with why it is not.
  THistoryWriter(QString path, std::function<void(const QString& error)> opened);
  // Finishes the work handed over so far first.
  ~THistoryWriter() override;

  void Post(TJob job);
  // The thread ends once the work handed over so far is done.
  void Finish();

 protected:
  void run() override;

 private:
  QString Path;
  std::function<void(const QString&)> Opened;
  TJobQueue Queue;
  std::unique_ptr<THistoryDatabase> File;
};
