// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryForwarder.h"

#include <algorithm>

#include "protocol/ThreadHandOff.h"

// Sends stored records to the server from a thread of its own. Calls from other threads become
// jobs in Queue, which run() takes one at a time, so File, Server, Waiting and the retry times
// need no lock; Connected and Lost are atomic because LookUp reads them on the caller's thread.
// While Waiting is set, Forward connects if needed, appends a batch and then marks it. Failed
// server calls end in Disconnect, which sets the next attempt.
THistoryForwarder::THistoryForwarder(QString filePath, TServerAddress address,
                                     QString applicationName, THooks hooks)
    : FilePath(std::move(filePath)),
      Address(std::move(address)),
      Target(Address.Display()),
      ApplicationName(std::move(applicationName)),
      Hooks(std::move(hooks)) {}

THistoryForwarder::~THistoryForwarder() {
  Finish();
  // The thread must have ended before the members it uses are destroyed.
  wait();
  NXFW_HAPPENS_AFTER(this);
}

template <class F>
void THistoryForwarder::Deliver(F&& call) {
  // Held during the call too, so once Detach returns no call is running or will start. A hook or
  // answer must therefore not call Detach, nor a LookUp that answers at once: the mutex is not
  // recursive.
  std::lock_guard lock(DeliverLock);
  if (!Detached) {
    call();
  }
}

void THistoryForwarder::Detach() {
  std::lock_guard lock(DeliverLock);
  Detached = true;
}

void THistoryForwarder::FileReady() {
  Queue.Push([this] {
    QString error;
    File = THistoryDatabase::OpenFile(FilePath, THistoryDatabase::TAccess::ReadWrite, error);
    if (File == nullptr) {
      Deliver([&] { Hooks.FileProblem(error); });
      return;
    }
    // NextAttempt is still at its initial value, so the first connection is tried without a pause.
    Waiting = true;
  });
}

void THistoryForwarder::RecordsStored() {
  Queue.Push([this] { Waiting = File != nullptr; });
}

void THistoryForwarder::LookUp(const QStringList& libraries, const QString& serialText,
                               std::optional<TUpdateRecord> local, TAnswer answer,
                               bool whileConnecting) {
  // Not connected (or still connecting): the device is not held up for it.
  if (!Connected.load() && (!whileConnecting || Lost)) {
    Deliver([&] { answer(true, local); });
    return;
  }
  Queue.Push([this, libraries, serialText, local = std::move(local), answer = std::move(answer)] {
    std::optional<TUpdateRecord> last = local;
    if (Server != nullptr) {
      std::optional<TUpdateRecord> remote;
      QString error;
      bool asked = false;
      {
        const TServerCallDeadline::TGuard guard(CallDeadline, Server->ServerSocket());
        asked = Server->LastOf(libraries, serialText, remote, error);
      }
      if (asked) {
        // On equal end times the local record stays.
        if (remote && (!last || remote->EndedAt > last->EndedAt)) {
          last = remote;
        }
      } else {
        Disconnect(error);
      }
    }
    Deliver([&] { answer(true, last); });
  });
}

void THistoryForwarder::Finish() {
  // Jobs already queued still run, as run() leaves its loop only once the queue is closed and
  // empty.
  Queue.Close();
}

bool THistoryForwarder::Connect() {
  QString error;
  Server = THistoryDatabase::OpenServer(Address, ApplicationName, error, &CallDeadline);
  if (Server == nullptr) {
    Disconnect(error);
    return false;
  }
  // Records of earlier runs may wait too; the loop sends them next.
  Waiting = File != nullptr;
  Connected = true;
  return true;
}

void THistoryForwarder::Disconnect(const QString& error) {
  Connected = false;
  Server.reset();
  // Connected again after the pause, also with nothing to send: lookups ask
  // the server only while connected.
  Waiting = File != nullptr;
  NextAttempt = TClock::now() + RetryPause;
  // Successive failures wait 1, 2, 4, then 8 seconds each. Connecting alone does not reset this;
  // only a completed Forward does.
  RetryPause = std::min(RetryPause * 2, MaxRetryPause);
  // Said once per loss, not at every try.
  if (!Lost) {
    Lost = true;
    Deliver([&] { Hooks.ServerLost(error); });
  }
}

void THistoryForwarder::Forward() {
  if (File == nullptr || !Waiting) {
    return;
  }
  if (Server == nullptr && !Connect()) {
    return;
  }
  int sent = 0;
  while (true) {
    std::vector<TStoredRecord> batch;
    QString error;
    // With 250 records waiting, the batches are 100, 100 and 50, and an empty fourth read ends the
    // loop.
    if (!File->Unsent(Target, BatchSize, batch, error)) {
      Deliver([&] { Hooks.FileProblem(error); });
      Waiting = false;
      return;
    }
    if (batch.empty()) {
      break;
    }
    std::vector<TUpdateRecord> records;
    records.reserve(batch.size());
    for (const TStoredRecord& stored : batch) {
      records.push_back(stored.Record);
    }
    bool appended = false;
    {
      const TServerCallDeadline::TGuard guard(CallDeadline, Server->ServerSocket());
      appended = Server->Append(records, error);
    }
    if (!appended) {
      Disconnect(error);
      return;
    }
    // One mark covers the whole batch because it is in stored order and its last Seq is the
    // highest.
    if (!File->MarkSent(Target, batch.back().Seq, error)) {
      // Sent, but not marked: they go again later and the server keeps the
      // copies it has.
      Deliver([&] { Hooks.FileProblem(error); });
      Waiting = false;
      return;
    }
    sent += static_cast<int>(batch.size());
  }
  Waiting = false;
  RetryPause = FirstRetryPause;
  if (Lost) {
    Lost = false;
    Deliver([&] { Hooks.ServerBack(sent); });
  }
}

void THistoryForwarder::run() {
  while (!Queue.ClosedAndEmpty()) {
    const bool due = Waiting && File != nullptr;
    std::optional<TJobQueue::TJob> job =
        Queue.Pop(due ? std::optional<TClock::time_point>(NextAttempt) : std::nullopt);
    if (job) {
      (*job)();
    }
    // Checked again because the job just run may have changed Waiting, or come before the attempt
    // was due.
    if (Waiting && TClock::now() >= NextAttempt) {
      Forward();
    }
  }
  // Last records go only to a server that is there; a lost one is not waited for.
  if (Server != nullptr) {
    Forward();
  }
  Connected = false;
  // Both connections are closed here because each belongs to the thread that opened it, and the
  // destructor runs on another.
  Server.reset();
  File.reset();
  NXFW_HAPPENS_BEFORE(this);
}
