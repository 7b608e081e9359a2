// SPDX-License-Identifier: Apache-2.0
#include "cli/ImageCommand.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>
#include <functional>

#include "cli/FlashMessages.h"
#include "core/FirmwareImageLoad.h"
#include "core/PrintableText.h"
#include "history/HistoryCsv.h"
#include "history/HistoryDatabase.h"
#include "history/ImagePolicy.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

namespace {

// Approves, revokes or lists firmware images on the shared history server. RunImage goes through
// its checks in a fixed order: a usable server address, for an approval an image that loads, a
// connection, and for a change the login's right to make it. Only then does it act on the
// database. Each failed check prints its reason to the error stream and ends the run with
// ExitNotDone, while results go to the output stream, where WriteApprovals picks the format of a
// list.
constexpr int ExitDone = 0;
constexpr int ExitNotDone = 1;

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Converts to UTC before adding the suffix, so 16:07:09 on a clock two hours ahead is shown as
// 14:07:09 UTC.
QString StampTime(const QDateTime& at) {
  return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// One output column: its name and how to get its value from an approval.
struct TApprovalField {
  const char* Name;
  std::function<QJsonValue(const TImageApproval&)> Value;
};

// Built once, at the first call. JSON and CSV both draw on this list, so a field added or renamed
// here changes both, and scripts may rely on the names.
const std::vector<TApprovalField>& ApprovalFields() {
  static const std::vector<TApprovalField> fields{
      {"sha256", [](const TImageApproval& a) { return QJsonValue(a.Sha256); }},
      {"fileName", [](const TImageApproval& a) { return QJsonValue(a.FileName); }},
      {"approvedAt",
       [](const TImageApproval& a) { return QJsonValue(HistoryTimeText(a.ApprovedAt)); }},
      {"approvedBy", [](const TImageApproval& a) { return QJsonValue(a.ApprovedBy); }},
      {"station", [](const TImageApproval& a) { return QJsonValue(a.Station); }},
      {"note", [](const TImageApproval& a) { return QJsonValue(a.Note); }},
      {"revoked", [](const TImageApproval& a) { return QJsonValue(a.Revoked()); }},
      {"revokedAt",
       [](const TImageApproval& a) { return QJsonValue(HistoryTimeText(a.RevokedAt)); }},
      {"revokedBy", [](const TImageApproval& a) { return QJsonValue(a.RevokedBy); }},
  };
  return fields;
}

void WriteApprovals(const TImageApprovals& approvals, const TFlashOptions& options,
                    QTextStream& out) {
  // JSON is tested first and so wins if CSV is asked for as well. Without either option, output
  // that does not go to a terminal becomes CSV, and the layout for people is used only on a
  // terminal.
  if (options.Json) {
    WriteJsonRows("image", ApprovalFields(), approvals, out);
    return;
  }
  if (options.Csv || ::isatty(STDOUT_FILENO) == 0) {
    WriteCsvRows(ApprovalFields(), approvals, out);
    return;
  }
  // For people: one image a line, the newest state first in words.
  for (const TImageApproval& a : approvals) {
    // Both values go into a single arg call, so a percent sign with a digit in the name is not
    // taken for another placeholder.
    const QString state =
        a.Revoked() ? QStringLiteral("revoked %1 by %2")
                          .arg(a.RevokedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                               PrintableText(a.RevokedBy))
                    : QStringLiteral("approved");
    out << PrintableText(a.Sha256) << "  " << state << "  "
        << a.ApprovedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) << "  "
        << PrintableText(a.ApprovedBy) << '@' << PrintableText(a.Station) << "  "
        << PrintableText(a.FileName)
        << (a.Note.isEmpty() ? QString() : QStringLiteral("  (") + PrintableText(a.Note) + ')')
        << '\n';
  }
  out << approvals.size() << " image(s)\n";
}

}  // namespace

int RunImage(const TFlashOptions& options, const THistoryOptions& history, QTextStream& out,
             QTextStream& err) {
  // Returns the failure status so that a caller can report and leave in one statement. The image
  // loader below uses it only to print, and there the status is dropped.
  const auto complain = [&err](const QString& text) {
    err << "nxfwflash: " << PrintableText(text) << '\n';
    err.flush();
    return ExitNotDone;
  };
  const TParsedServerAddress server = ParseServerAddress(history.ServerText);
  if (const auto line = ServerAddressProblemLine(server, history.File)) {
    return complain(Text(*line));
  }
  // Reached without an address only when there was no problem line to print either, so this
  // message covers that remaining case.
  if (!server.Address) {
    return complain(Text(MessageText(CurrentLanguage, msgApprovalNeedsServer)));
  }

  // The image is checked as every load checks it, and pinned by the same
  // hash the records carry.
  TImageRead read;
  // Only an approval reads a file. A revocation uses ImageTarget directly as the hash to look for,
  // so the image itself need not be at hand. Doing this before connecting means a bad image never
  // reaches the server.
  if (options.ImageAction == TImageAction::Approve) {
    TFirmwareVersion version;
    TFirmwareBlockList blocks;
    bool loaded = false;
    try {
      // Stays false if the load throws, so an oversized block ends in the same failure exit as a
      // load that returns false.
      loaded =
          LoadFirmwareImageFile(options.ImageTarget, version, blocks, read,
                                [&complain](const std::string& line) { complain(Text(line)); });
    } catch (const EFirmwareBlockTooBig& error) {
      complain(Text(error.what()));
    }
    // Runs after success, failure and exception alike, as the blocks are not needed any more: an
    // approval records only the hash and source name kept in read.
    FreeFirmwareBlocks(blocks);
    if (!loaded) {
      return ExitNotDone;
    }
  }

  // Goes to the error stream, so output that is piped or parsed holds only the result. It is a
  // notice and does not change the exit status.
  if (const auto identity = ServerIdentityLine(*server.Address)) {
    err << "nxfwflash: " << PrintableText(Text(*identity)) << '\n';
    err.flush();
  }
  QString error;
  auto database = THistoryDatabase::OpenServer(*server.Address, history.ApplicationName, error);
  // Captures error by reference and so prints whatever the latest failed call left there. It
  // serves every database call that fails, not just the connection.
  const auto unreachable = [&] {
    return complain(QStringLiteral("the update history server %1 cannot be used: %2")
                        .arg(server.Address->Display(), error.trimmed()));
  };
  if (database == nullptr) {
    return unreachable();
  }
  // The server's roles decide; asked first, so that a station's login is
  // told in so many words rather than by the server's refusal.
  if (options.ImageAction != TImageAction::List) {
    bool may = false;
    // A question that could not be answered is reported as a server problem; only an answered no
    // leads to the message about the login.
    if (!database->MayChangeApprovals(may, error)) {
      return unreachable();
    }
    if (!may) {
      return complain(options.ImageAction == TImageAction::Approve
                          ? QStringLiteral("this login may not approve images on %1 (an "
                                           "approver's login may)")
                                .arg(server.Address->Display())
                          : QStringLiteral("this login may not revoke images on %1 (an "
                                           "approver's login may)")
                                .arg(server.Address->Display()));
    }
  }
  switch (options.ImageAction) {
    case TImageAction::Approve: {
      TImageApproval approval;
      // The hash comes from the read made above, so what is approved is the content that was just
      // checked and not something typed in.
      approval.Sha256 = Text(read.Sha256);
      approval.FileName = Text(read.Source);
      approval.Station = history.Station;
      approval.Note = options.Note;
      if (!database->Approve(approval, error)) {
        return unreachable();
      }
      // As the server stamped it: its login and its clock.
      out << "approved " << approval.Sha256 << "  " << PrintableText(approval.FileName) << "  by "
          << PrintableText(approval.ApprovedBy) << " at " << StampTime(approval.ApprovedAt) << '\n';
      return ExitDone;
    }
    case TImageAction::Revoke: {
      // Keeps two outcomes apart: the call returning false means the database failed, while found
      // staying false means it worked but had nothing to revoke.
      bool found = false;
      if (!database->Revoke(options.ImageTarget, QDateTime::currentDateTimeUtc(), QString(), found,
                            error)) {
        return unreachable();
      }
      if (!found) {
        return complain(
            QStringLiteral("%1 is not approved on the server (or is revoked already): nothing "
                           "revoked")
                .arg(options.ImageTarget));
      }
      // The revocation is already done here; the list is read again only to show who revoked it
      // and when. If that read fails or finds no entry, the line is printed without those details
      // and the status is still success.
      TImageApprovals approvals;
      const TImageApproval* revoked = database->Approvals(approvals, error)
                                          ? FindApproval(approvals, options.ImageTarget)
                                          : nullptr;
      out << "revoked " << options.ImageTarget;
      if (revoked != nullptr) {
        out << "  by " << PrintableText(revoked->RevokedBy) << " at "
            << StampTime(revoked->RevokedAt);
      }
      out << '\n';
      return ExitDone;
    }
    case TImageAction::List: {
      TImageApprovals approvals;
      if (!database->Approvals(approvals, error)) {
        return unreachable();
      }
      WriteApprovals(approvals, options, out);
      return ExitDone;
    }
  }
  // Each case above returns, so this is reached only by an action that none of them handles.
  return ExitNotDone;
}
