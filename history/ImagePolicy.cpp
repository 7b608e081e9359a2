// SPDX-License-Identifier: Apache-2.0
#include "history/ImagePolicy.h"

#include "core/PrintableText.h"

#include "core/AppPaths.h"
#include "core/IniFile.h"
#include "messages/Language.h"

#include <algorithm>
#include <limits>

// Turns the settings into a policy and holds an image against it. ReadImagePolicy reports no
// errors: a pin it cannot read is set aside, and DecideImage then refuses every image. DecideImage
// checks the pin first; if approval is required it goes on to ask for a named server, a list, a
// copy that is young enough, and an entry that is not revoked. The first check that fails supplies
// the refusal.
TImagePolicy ReadImagePolicy(const TAppPaths& paths) {
  const TIniFile settings(paths.SettingsFile);
  const QString section = QStringLiteral("IMAGES");
  TImagePolicy policy;
  const QString expect = settings.ReadString(section, QStringLiteral("ExpectSha256"), QString());
  if (!expect.trimmed().isEmpty()) {
    if (const std::optional<QString> sha = ParseSha256(expect)) {
      policy.ExpectSha256 = *sha;
    } else {
      policy.ExpectInvalid = expect;
    }
  }
  const QString require =
      settings.ReadString(section, QStringLiteral("RequireApproved"), QString()).trimmed();
  policy.RequireApproved = !require.isEmpty() && require != QLatin1String("0");
  const QString maxAge =
      settings.ReadString(section, QStringLiteral("ApprovalCopyMaxAge"), QString()).trimmed();
  if (!maxAge.isEmpty()) {
    policy.ApprovalCopyMaxAgeText = maxAge;
    // An unreadable age becomes -1, which a copy aged 0 seconds or more already exceeds.
    policy.ApprovalCopyMaxAgeSecs = ParseAgeSecs(maxAge).value_or(-1);
  }
  policy.RequireApprovedText = require;
  return policy;
}

std::optional<qint64> ParseAgeSecs(const QString& text) {
  QString number = text.trimmed().toLower();
  // Stays in force when no unit letter follows: "7" gives 7 * 86400 = 604800 seconds.
  qint64 unit = 24 * 3600;
  if (number.endsWith(QLatin1Char('d')) || number.endsWith(QLatin1Char('h')) ||
      number.endsWith(QLatin1Char('m'))) {
    const QChar last = number.back();
    unit = last == QLatin1Char('d') ? 24 * 3600 : last == QLatin1Char('h') ? 3600 : 60;
    number.chop(1);
  }
  bool ok = false;
  const qint64 count = number.trimmed().toLongLong(&ok);
  // At most about a century: beyond it the product would overflow.
  if (!ok || count < 0 || count > 100LL * 366 * 24 * 60) {
    return std::nullopt;
  }
  return count * unit;
}

// Rounds down and leaves out the minutes once there are days: 273900 seconds are 4565 minutes,
// shown as "3 d 4 h". A negative age shows as "0 min".
std::string AgeText(qint64 secs) {
  const qint64 minutes = std::max<qint64>(0, secs) / 60;
  const qint64 days = minutes / (24 * 60);
  const qint64 hours = minutes / 60 % 24;
  if (days > 0) {
    return std::to_string(days) + " d " + std::to_string(hours) + " h";
  }
  if (hours > 0) {
    return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
  }
  return std::to_string(minutes) + " min";
}

TImageVerdict DecideImage(const TImagePolicy& policy, const TApprovalKnowledge& approvals,
                          const std::string& imageName, const std::string& sha256,
                          const QDateTime& now) {
  TImageVerdict verdict;
  // Changes the one verdict and returns a copy, so Approved, once set, survives a refusal.
  const auto refuse = [&verdict](std::string line) {
    verdict.Allowed = false;
    verdict.Refusal = std::move(line);
    return verdict;
  };
  const QString sha = QString::fromStdString(sha256);
  // Done before any return, so Approved is filled in even when approval is not required. The age
  // of a local copy plays no part here.
  if (approvals.From != TApprovalKnowledge::TFrom::Nothing) {
    const TImageApproval* approval = FindApproval(approvals.Approvals, sha);
    verdict.Approved = approval != nullptr && !approval->Revoked();
  }
  if (!policy.ExpectInvalid.isEmpty()) {
    return refuse(
        FormatMessage(msgExpectSha256Invalid, policy.ExpectInvalid.toStdString(), imageName));
  }
  // The pin holds whether or not approval is required, and matching it does not replace approval.
  // The comparison is exact, so sha256 must come in lowercase.
  if (!policy.ExpectSha256.isEmpty() && sha != policy.ExpectSha256) {
    return refuse(
        FormatMessage(msgImageSha256Differs, imageName, sha256, policy.ExpectSha256.toStdString()));
  }
  if (!policy.RequireApproved) {
    return verdict;
  }
  if (!approvals.ServerNamed) {
    // Quoted as it is set: "no" asks for approval too, and says so.
    if (policy.RequireApprovedText.isEmpty() || policy.RequireApprovedText == QLatin1String("1")) {
      return refuse(FormatMessage(msgApprovalsNeedServer, imageName, sha256));
    }
    return refuse(FormatMessage(msgApprovalsNeedServerAsSet, imageName, sha256,
                                PrintableText(policy.RequireApprovedText).toStdString()));
  }
  if (approvals.From == TApprovalKnowledge::TFrom::Nothing) {
    return refuse(FormatMessage(msgApprovalsUnknown, imageName, sha256));
  }
  if (approvals.From == TApprovalKnowledge::TFrom::LocalCopy) {
    // A copy of unknown age is as old as can be.
    const qint64 age = approvals.FetchedAt.isValid() ? approvals.FetchedAt.secsTo(now)
                                                     : std::numeric_limits<qint64>::max();
    // The limit itself still passes: with 7 days, 604800 seconds are accepted and 604801 refused.
    if (age > policy.ApprovalCopyMaxAgeSecs) {
      return refuse(FormatMessage(
          msgApprovalCopyTooOld, imageName, sha256, AgeText(age),
          approvals.FetchedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString(),
          policy.ApprovalCopyMaxAgeText.toStdString()));
    }
  }
  // Looked up again because verdict.Approved cannot tell an unlisted image from a revoked one, and
  // each has its own message.
  const TImageApproval* approval = FindApproval(approvals.Approvals, sha);
  if (approval == nullptr) {
    return refuse(FormatMessage(msgImageNotApproved, imageName, sha256));
  }
  if (approval->Revoked()) {
    return refuse(FormatMessage(
        msgImageRevoked, imageName, sha256,
        approval->RevokedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString(),
        approval->RevokedBy.toStdString()));
  }
  return verdict;
}
