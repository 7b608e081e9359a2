// SPDX-License-Identifier: Apache-2.0
// The thread that sends the local file's records on to a shared server: in
// the order they were stored, each exactly once. A record is marked as sent
// in the local file only after the server has committed it; one whose mark
// was lost (a crash between the two) is sent again and the server, which
// knows it by its id, keeps its first copy. While the server cannot be
// reached the records wait in the file, and the thread tries again after a
// pause that grows up to MaxRetryPause. It also asks the server for a
// device's last record, which may come from another station; only while it
// is connected, so that a server that is slow to answer, or never does,
// holds up no device: the connecting is this thread's alone, bounded by the
// connection's own time-outs.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "history/HistoryDatabase.h"
#include "history/JobQueue.h"
#include "history/ServerAddress.h"
#include "history/ServerCallDeadline.h"

class THistoryForwarder : public QThread {
 public:
  // Called on the forwarder's thread.
  struct THooks {
    // The server cannot be reached (or refused the records), and why.
    std::function<void(const QString& error)> ServerLost;
    // The server takes records again after it was lost; `sent` waited.
    std::function<void(int sent)> ServerBack;
    // The local file cannot be read or marked.
    std::function<void(const QString& error)> FileProblem;
  };
  using TAnswer = std::function<void(bool known, const std::optional<TUpdateRecord>& last)>;

  static constexpr std::chrono::milliseconds FirstRetryPause{1000};
  static constexpr std::chrono::milliseconds MaxRetryPause{8000};
  // Records sent in one server transaction.
  static constexpr int BatchSize = 100;
  // How long the owner waits at the end for the last records to go; a
  // thread still busy then is waiting on a server that does not answer.
  static constexpr std::chrono::milliseconds EndPatience{1000};
  // How long one call to the server may take, whatever the server does: its
  // statement time-out and a little more.
  static constexpr std::chrono::milliseconds CallPatience{20000};

  THistoryForwarder(QString filePath, TServerAddress address, QString applicationName,
                    THooks hooks);
  // Finishes the work handed over so far; records still waiting are sent
  // only if the server is connected.
  ~THistoryForwarder() override;

  // The local file is open at this program's schema: forwarding can start.
  void FileReady();
  // New records were committed to the local file.
  void RecordsStored();
  // Answers with the later of `local` (the file's last record of the
  // device) and the server's when the server is connected; otherwise at
  // once, on the calling thread, with `local`. `whileConnecting`: a server
  // being connected to is asked once it is (the caller bounds the wait).
  void LookUp(const QStringList& libraries, const QString& serialText,
              std::optional<TUpdateRecord> local, TAnswer answer, bool whileConnecting = false);
  void Finish();
  // After Finish, for a thread that did not end in EndPatience: it calls no
  // hook and gives no answer from now on, and its owner leaves it to end
  // with the process.
  void Detach();

 protected:
  void run() override;

 private:
  using TClock = TJobQueue::TClock;

  bool Connect();
  void Disconnect(const QString& error);
  void Forward();
  // Runs `call` (a hook or an answer) unless the thread was detached.
  template <class F>
  void Deliver(F&& call);

  QString FilePath;
  TServerAddress Address;
  QString Target;  // how the file's marks name this server
  QString ApplicationName;
  THooks Hooks;
  TJobQueue Queue;
  std::mutex DeliverLock;
  bool Detached = false;  // guarded by DeliverLock
  std::atomic<bool> Connected{false};

  TServerCallDeadline CallDeadline{CallPatience};
  // Used on the forwarder's thread only.
  std::unique_ptr<THistoryDatabase> File;
  std::unique_ptr<THistoryDatabase> Server;
  bool Waiting = false;  // records may wait to be sent
  // The server was lost and has not taken records since; read by lookups.
  std::atomic<bool> Lost{false};
  TClock::time_point NextAttempt{};
  std::chrono::milliseconds RetryPause = FirstRetryPause;
};
