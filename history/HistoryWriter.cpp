// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryWriter.h"

#include "protocol/ThreadHandOff.h"

// Jobs posted from other threads pass through the queue and run one at a time in run(), which
// alone opens and closes File. Nothing runs until the thread is started.
THistoryWriter::THistoryWriter(QString path, std::function<void(const QString&)> opened)
    : Path(std::move(path)), Opened(std::move(opened)) {}

THistoryWriter::~THistoryWriter() {
  // Closing comes before wait(): a running thread leaves its loop only once the queue is closed
  // and emptied.
  Finish();
  wait();
  NXFW_HAPPENS_AFTER(this);
}

void THistoryWriter::Post(TJob job) {
  // File is looked up when the job runs, so jobs may be posted before it is open.
  Queue.Push([this, job = std::move(job)] { job(File.get()); });
}

void THistoryWriter::Finish() {
  Queue.Close();
}

void THistoryWriter::run() {
  QString error;
  File = THistoryDatabase::OpenFile(Path, THistoryDatabase::TAccess::ReadWrite, error);
  if (File == nullptr && error.isEmpty()) {
    error = QStringLiteral("it cannot be opened");
  }
  Opened(File != nullptr ? QString() : error);
  while (std::optional<TJobQueue::TJob> job = Queue.Pop(std::nullopt)) {
    (*job)();
  }
  // The connection belongs to this thread: it goes here.
  File.reset();
  NXFW_HAPPENS_BEFORE(this);
}
