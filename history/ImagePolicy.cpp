#include "history/ImagePolicy.h"

#include "core/PrintableText.h"

#include "core/AppPaths.h"
#include "core/IniFile.h"
#include "messages/Language.h"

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
  policy.RequireApprovedText = require;
  return policy;
}

TImageVerdict DecideImage(const TImagePolicy& policy, const TApprovalKnowledge& approvals,
                          const std::string& imageName, const std::string& sha256) {
  TImageVerdict verdict;
  const auto refuse = [&verdict](std::string line) {
    verdict.Allowed = false;
    verdict.Refusal = std::move(line);
    return verdict;
  };
  const QString sha = QString::fromStdString(sha256);
  if (approvals.From != TApprovalKnowledge::TFrom::Nothing) {
    const TImageApproval* approval = FindApproval(approvals.Approvals, sha);
    verdict.Approved = approval != nullptr && !approval->Revoked();
  }
  if (!policy.ExpectInvalid.isEmpty()) {
    return refuse(
        FormatMessage(msgExpectSha256Invalid, policy.ExpectInvalid.toStdString(), imageName));
  }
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
