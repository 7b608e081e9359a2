// SPDX-License-Identifier: Apache-2.0
#include "history/ApprovalFetch.h"

#include <algorithm>

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"

namespace {

std::unique_ptr<THistoryDatabase> OpenLocal(const QString& file, QString& error) {
  return THistoryDatabase::OpenFile(file, THistoryDatabase::TAccess::ReadWrite, error);
}

}  // namespace

// Asks the server first and falls back to the copy in the local file. Failures do not stop the
// fetch: they become log lines in the result, next to whatever knowledge was obtained.
TApprovalFetch FetchApprovals(const THistoryOptions& options) {
  TApprovalFetch fetch;
  const TParsedServerAddress server = ParseServerAddress(options.ServerText);
  if (!server.Address) {
    return fetch;
  }
  fetch.Knowledge.ServerNamed = true;
  // This text is the key of the local copy, used both to keep it and to find it again, so the two
  // calls must pass the same form.
  const QString target = server.Address->Display();
  // Kept apart from the local file's error, because the lines written after a fallback report why
  // the server could not be used.
  QString serverError;
  auto remote = THistoryDatabase::OpenServer(*server.Address, options.ApplicationName, serverError);
  TImageApprovals approvals;
  // A failed connection and a failed query take the same path to the local copy.
  if (remote != nullptr && remote->Approvals(approvals, serverError)) {
    remote.reset();
    fetch.Knowledge.From = TApprovalKnowledge::TFrom::Server;
    fetch.Knowledge.Approvals = approvals;
    fetch.Knowledge.FetchedAt = QDateTime::currentDateTimeUtc();
    // The copy for the next time the server is away; the list just asked
    // stands whether or not it could be kept.
    QString error;
    auto local = OpenLocal(options.File, error);
    // The test for null comes first, so error holds the reason from whichever step failed, opening
    // or storing.
    if (local == nullptr ||
        !local->KeepApprovalCopy(target, approvals, fetch.Knowledge.FetchedAt, error)) {
      fetch.Lines.emplace_back(
          ltError, FormatMessage(85, options.File.toStdString(), OneLine(error).toStdString()));
    }
    return fetch;
  }
  remote.reset();
  QString error;
  auto local = OpenLocal(options.File, error);
  QDateTime fetchedAt;
  // A copy without a valid time is not used, since its age could not be told.
  if (local != nullptr && local->ApprovalCopy(target, approvals, fetchedAt, error) &&
      fetchedAt.isValid()) {
    fetch.Knowledge.From = TApprovalKnowledge::TFrom::LocalCopy;
    fetch.Knowledge.Approvals = approvals;
    fetch.Knowledge.FetchedAt = fetchedAt;
    // Whole minutes, rounded down: 119 seconds count as 1. The lower bound of 0 covers a clock set
    // back since the copy was made.
    const qint64 minutes =
        std::max<qint64>(0, fetchedAt.secsTo(QDateTime::currentDateTimeUtc()) / 60);
    fetch.Lines.emplace_back(
        ltNormal,
        FormatMessage(msgApprovalCopyUsed, target.toStdString(), OneLine(serverError).toStdString(),
                      fetchedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString(),
                      static_cast<long long>(minutes)));
    return fetch;
  }
  // Neither source gave a list. From is left at its initial value while ServerNamed is already
  // true, which lets a caller tell this from the early return without a server.
  fetch.Lines.emplace_back(ltError, ServerLostLine(*server.Address, serverError, options.File));
  return fetch;
}
