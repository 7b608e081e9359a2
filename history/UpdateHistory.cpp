// SPDX-License-Identifier: Apache-2.0
#include "history/UpdateHistory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "history/ApprovalFetch.h"

#include "history/HistoryForwarder.h"
#include "history/HistoryWriter.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"
#include "protocol/ThreadHandOff.h"

namespace {

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// How the connection to the server is protected, said once at the start.
std::string TlsModeLine(const TServerAddress& address) {
  const std::string server = address.Display().toStdString();
  const TTlsMode tls = address.Tls();
  switch (tls.Choice) {
    case TTlsChoice::LocalSocket:
      return FormatMessage(101, server);
    case TTlsChoice::Service:
      return FormatMessage(102, server);
    case TTlsChoice::Given:
    case TTlsChoice::Environment:
    case TTlsChoice::Required:
      break;
  }
  return FormatMessage(100, server, tls.SslMode.toStdString());
}

}  // namespace

namespace {

// A forwarder left behind never tells when it ends; the other threads left
// running are counted until they have.
std::atomic<bool> LeftRunning{false};
std::atomic<int> LeftThreads{0};

}  // namespace

bool TUpdateHistory::ThreadLeftRunning() {
  return LeftRunning.load() || LeftThreads.load() > 0;
}

void TUpdateHistory::LeaveRunning(QThread* thread) {
  LeftThreads.fetch_add(1);
  // Once, on this thread, whether it ends after this or has ended already.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  const auto end = [thread, ended] {
    if (!ended->exchange(true)) {
      LeftThreads.fetch_sub(1);
      thread->deleteLater();
    }
  };
  QObject::connect(thread, &QThread::finished, thread, end);
  // Connected last: Qt has read the thread's object for every receiver of
  // its end by then, and its destructor, after wait(), may free it.
  MarkHandOffAfterEndSignal(thread);
  if (thread->isFinished()) {
    end();
  }
}

int TUpdateHistory::EndProcess(int status) {
  if (!ThreadLeftRunning()) {
    return status;
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

TUpdateHistory::TUpdateHistory(THistoryOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)), AnswerGate(std::make_shared<TAnswerGate>()) {
  AnswerGate->Target = this;
}

TUpdateHistory::~TUpdateHistory() {
  {
    std::lock_guard lock(AnswerGate->Lock);
    AnswerGate->Target = nullptr;
  }
  // One patience for all the history's threads together.
  const QDeadlineTimer patience(THistoryForwarder::EndPatience);
  if (ApprovalAsker != nullptr && !ApprovalAsker->wait(patience)) {
    // In the client library on a server that does not answer: it ends with
    // the process, and tells nobody (its answer goes to a gone object).
    static_cast<void>(ApprovalAsker.release());
    LeftRunning.store(true);
  }
  ApprovalAsker.reset();
  // The writer first: the records it commits are sent on by the forwarder.
  Writer.reset();
  if (Forwarder != nullptr) {
    Forwarder->Finish();
    if (!Forwarder->wait(patience)) {
      // Still in the client library, on a server that does not answer: the
      // records wait in the file for the next run, and the thread, which
      // tells nobody anything any more, ends with the process.
      Forwarder->Detach();
      static_cast<void>(Forwarder.release());
      LeftRunning.store(true);
    }
  }
  Forwarder.reset();
}

template <class F>
void TUpdateHistory::OnMainThread(F&& work) {
  PostToThreadOf(this, std::forward<F>(work));
}

void TUpdateHistory::Start() {
  if (Writer != nullptr) {
    return;
  }
  const TParsedServerAddress server = ParseServerAddress(FOptions.ServerText);
  if (const auto line = ServerAddressProblemLine(server, FOptions.File)) {
    emit problem(Text(*line));
  }
  if (server.Address) {
    ServerDisplay = server.Address->Display();
    emit notice(Text(TlsModeLine(*server.Address)));
    if (const auto identity = ServerIdentityLine(*server.Address)) {
      emit notice(Text(*identity));
    }
    THistoryForwarder::THooks hooks;
    hooks.ServerLost = [this, address = *server.Address](const QString& error) {
      const QString text = Text(ServerLostLine(address, error, FOptions.File));
      OnMainThread([this, text] { Report(TPlace::Server, text); });
    };
    hooks.ServerBack = [this](int sent) {
      const QString text = Text(FormatMessage(87, ServerDisplay.toStdString(), sent));
      OnMainThread([this, text] {
        Recovered(TPlace::Server);
        emit notice(text, true);
      });
    };
    hooks.FileProblem = [this](const QString& error) {
      const QString text =
          Text(FormatMessage(85, FOptions.File.toStdString(), OneLine(error).toStdString()));
      OnMainThread([this, text] { Report(TPlace::File, text); });
    };
    Forwarder = std::make_unique<THistoryForwarder>(FOptions.File, *server.Address,
                                                    FOptions.ApplicationName, std::move(hooks));
    Forwarder->start();
  }
  Writer = std::make_unique<THistoryWriter>(FOptions.File, [this](const QString& error) {
    if (error.isEmpty()) {
      if (Forwarder != nullptr) {
        Forwarder->FileReady();
      }
      return;
    }
    const QString text =
        Text(FormatMessage(85, FOptions.File.toStdString(), OneLine(error).toStdString()));
    OnMainThread([this, text] { Report(TPlace::File, text); });
  });
  Writer->start();
}

void TUpdateHistory::Record(const TUpdateRecord& record, QObject* context,
                            std::function<void()> stored) {
  QPointer<QObject> receiver(context);
  // `error`: none when nothing was tried (the file is not open, which was
  // said once), empty when the record is stored.
  const auto done = [this, receiver, record,
                     stored = std::move(stored)](std::optional<QString> error) {
    OnMainThread([this, receiver, record, stored, error] {
      if (error && error->isEmpty()) {
        Recovered(TPlace::File);
        // While the server is known to be lost, the record waits for it.
        const bool waits = Forwarder != nullptr && ServerProblemShown;
        emit recordFate(record, waits ? TRecordFate::Waiting : TRecordFate::Kept,
                        waits ? ServerProblemLine : QString());
      } else {
        if (error) {
          Report(TPlace::File, Text(FormatMessage(85, FOptions.File.toStdString(),
                                                  OneLine(*error).toStdString())));
        }
        emit recordFate(record, TRecordFate::NotKept, FileProblemLine);
      }
      if (receiver != nullptr) {
        stored();
      }
    });
  };
  if (Writer == nullptr) {
    done(std::nullopt);
    return;
  }
  Writer->Post([this, record, done](THistoryDatabase* file) {
    if (file == nullptr) {
      done(std::nullopt);
      return;
    }
    QString error;
    const bool ok = file->Append({&record, 1}, error);
    if (!ok && error.isEmpty()) {
      error = QStringLiteral("the record was not stored");
    }
    if (ok && Forwarder != nullptr) {
      Forwarder->RecordsStored();
    }
    done(ok ? QString(QLatin1String("")) : error);
  });
}

void TUpdateHistory::LookUpLast(const QStringList& libraries, const QString& serialText,
                                QObject* context, std::function<void(const THistoryLookup&)> answer,
                                TLookUpScope scope) {
  QPointer<QObject> receiver(context);
  // The first of the server's answer and the patience's end is given.
  auto answered = std::make_shared<bool>(false);
  const auto reply = [this, receiver, answered, answer = std::move(answer)](
                         bool known, const std::optional<TUpdateRecord>& last) {
    OnMainThread([receiver, answered, answer, lookup = THistoryLookup{known, last}] {
      if (!*answered && receiver != nullptr) {
        *answered = true;
        answer(lookup);
      }
    });
  };
  if (Writer == nullptr) {
    reply(false, std::nullopt);
    return;
  }
  Writer->Post([this, libraries, serialText, scope, reply](THistoryDatabase* file) {
    std::optional<TUpdateRecord> last;
    QString error;
    if (file == nullptr || !file->LastOf(libraries, serialText, last, error)) {
      reply(false, std::nullopt);
      return;
    }
    if (Forwarder == nullptr || scope == TLookUpScope::OwnFile) {
      reply(true, last);
      return;
    }
    OnMainThread([this, reply, last] {
      QTimer::singleShot(ServerLookUpPatience, this, [reply, last] { reply(true, last); });
    });
    Forwarder->LookUp(libraries, serialText, last, reply, scope == TLookUpScope::AnyStation);
  });
}

void TUpdateHistory::AskApprovals(QObject* context,
                                  std::function<void(const TApprovalFetch&)> answer) {
  if (ApprovalAsker != nullptr && !ApprovalAsker->isFinished()) {
    return;
  }
  ApprovalAsker.reset();
  QPointer<QObject> receiver(context);
  ApprovalAsker.reset(QThread::create([options = FOptions, gate = AnswerGate, receiver, answer] {
    TApprovalFetch fetch = FetchApprovals(options);
    // Handed to this object while it stands; the receiver is looked at on
    // its own thread only.
    std::lock_guard lock(gate->Lock);
    if (gate->Target != nullptr) {
      PostToThreadOf(gate->Target, [receiver, answer, fetch = std::move(fetch)] {
        if (receiver != nullptr) {
          answer(fetch);
        }
      });
    }
  }));
  ApprovalAsker->start();
}

void TUpdateHistory::Report(TPlace place, const QString& text) {
  (place == TPlace::File ? FileProblemLine : ServerProblemLine) = text;
  bool& shown = place == TPlace::File ? FileProblemShown : ServerProblemShown;
  if (!shown) {
    shown = true;
    emit problem(text);
  }
}

void TUpdateHistory::Recovered(TPlace place) {
  (place == TPlace::File ? FileProblemShown : ServerProblemShown) = false;
}
