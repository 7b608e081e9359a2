// SPDX-License-Identifier: Apache-2.0
// A program's update history: every update's record committed to the local
// file when the update ends, sent on to a shared server when one is named,
// and a device's last record when it connects. The file and the server are
// worked on by threads of their own; this object is used on the main thread
// and hands work over without waiting. A history that cannot be opened or
// written says so once (`problem`) and never holds anything up.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "history/HistoryOptions.h"
#include "history/UpdateRecord.h"

class QThread;
class THistoryForwarder;
class THistoryWriter;
class QThread;
struct TApprovalFetch;

// What became of a record handed over.
enum class TRecordFate {
  Kept,     // committed to the file (and sent on, or on its way, to a connected server)
  Waiting,  // committed to the file; the server is not reached and it waits there
  NotKept,  // not committed anywhere
};

// Where a device's last record is looked for.
enum class TLookUpScope {
  Everywhere,  // the local file, and the shared server while it is connected
  OwnFile,     // this station's own file only: records of what it wrote itself
  // The local file and the shared server, also while it is being connected
  // to (within ServerLookUpPatience): another station's records are wanted.
  AnyStation,
};

// What a lookup found: Known is false when the history could not be asked.
struct THistoryLookup {
  bool Known = false;
  std::optional<TUpdateRecord> Last;
};

class TUpdateHistory : public QObject {
  Q_OBJECT

 public:
  explicit TUpdateHistory(THistoryOptions options, QObject* parent = nullptr);
  // Commits what was handed over first; the server gets waiting records only
  // when it is connected.
  ~TUpdateHistory() override;

  // Whether a history's end left one of its threads running (its forwarder,
  // or a window's server reader), stuck in the client library on a server
  // that does not answer. The process must then end
  // without running the libraries' exit handlers under that thread: see
  // EndProcess().
  static bool ThreadLeftRunning();
  // Ends the program with `status`: returns it where nothing was left
  // running; otherwise flushes the standard streams and ends the process at
  // once (every record is committed to the file by then).
  static int EndProcess(int status);
  // A thread of the history's that is still in the client library when its
  // owner goes: it deletes itself once it ends; should it still run when the
  // program ends, the process ends as EndProcess() says.
  static void LeaveRunning(QThread* thread);

  // Opens the file (and starts sending to the server) on the history's
  // threads. Problems are signalled from here on.
  void Start();

  // Commits the record in a transaction of its own. `stored` runs on this
  // thread afterwards, whether it was stored or not (a failure is signalled
  // as a problem), unless `context` is gone by then.
  void Record(const TUpdateRecord& record, QObject* context, std::function<void()> stored);
  // The device's last record under any of `libraries` (the links that reach
  // the same chip), from the local file and, unless `scope` says otherwise,
  // the server. `answer` runs on this thread once, unless `context` is gone
  // by then; a server that has not answered within ServerLookUpPatience of
  // the file's answer is not waited for (the file's record is the answer).
  void LookUpLast(const QStringList& libraries, const QString& serialText, QObject* context,
                  std::function<void(const THistoryLookup&)> answer,
                  TLookUpScope scope = TLookUpScope::Everywhere);
  static constexpr std::chrono::milliseconds ServerLookUpPatience{1000};

  // The approved images (FetchApprovals), asked on a thread of its own;
  // `answer` runs on this thread, unless `context` is gone by then. One
  // question at a time: a second while one runs is not asked.
  void AskApprovals(QObject* context, std::function<void(const TApprovalFetch&)> answer);

  const THistoryOptions& Options() const { return FOptions; }

 signals:
  // A red log line: the history, or its server, cannot be used.
  void problem(const QString& text);
  // A normal log line: how the server is reached, or (`recovery`) that it
  // takes records again after it was a problem, which belongs where the
  // problem was shown.
  void notice(const QString& text, bool recovery = false);
  // Every record handed over, once its fate is known; before its `stored`.
  // `why`: the problem's line when it waits or was not kept.
  void recordFate(const TUpdateRecord& record, TRecordFate fate, const QString& why);

 private:
  enum class TPlace { File, Server };
  // Posted by the threads; shown once until the place works again.
  void Report(TPlace place, const QString& text);
  void Recovered(TPlace place);
  template <class F>
  void OnMainThread(F&& work);

  THistoryOptions FOptions;
  QString ServerDisplay;
  std::unique_ptr<THistoryForwarder> Forwarder;
  std::unique_ptr<THistoryWriter> Writer;
  std::unique_ptr<QThread> ApprovalAsker;
  // Where the asker's answer goes: this object, until it goes.
  struct TAnswerGate {
    std::mutex Lock;
    QObject* Target = nullptr;  // guarded by Lock
  };
  std::shared_ptr<TAnswerGate> AnswerGate;
  bool FileProblemShown = false;
  bool ServerProblemShown = false;
  QString FileProblemLine;  // the latest problem of each place, said or not
  QString ServerProblemLine;
};
