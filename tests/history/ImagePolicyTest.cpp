// SPDX-License-Identifier: Apache-2.0
// Whether an image may be written here: its pinned SHA-256, then its
// approval on the shared server (or the station's copy of the list), each
// refusal naming the file and the hashes; and the [IMAGES] settings that
// set the rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "core/AppPaths.h"
#include "history/ImagePolicy.h"
#include "messages/Language.h"

namespace {

// Checks DecideImage against a table of cases and ReadImagePolicy against small settings files.
// The helpers build the two inputs of a decision, the rules of the station and what is known of
// the approvals, and a case pairs them with the expected verdict. One parameterised test decides
// about the same image path and hash each time, so a case differs from its neighbours just in
// rules and knowledge. The settings test at the end shows how the text of the settings file
// becomes those same rules, so the values it expects match the ones the cases use.
const std::string Sha(64, 'a');
const std::string Other(64, 'b');
const std::string Image = "/srv/images/fw.eraw";

// A list taken `ageSecs` ago.
TApprovalKnowledge Knowing(TApprovalKnowledge::TFrom from, std::vector<TImageApproval> list,
                           qint64 ageSecs = 3600) {
  TApprovalKnowledge knowledge;
  knowledge.From = from;
  // Set even when nothing was fetched: this separates NoListKnown, where a server is named but no
  // list is at hand, from NoServerNamed, which passes a default-built value and expects another
  // message.
  knowledge.ServerNamed = true;
  knowledge.Approvals = std::move(list);
  // Counted back from the present, so that the ages in the cases hold on whatever day the tests
  // run. The default of one hour lies well within the week a copy may stand in by default.
  knowledge.FetchedAt = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
  return knowledge;
}

// The limit and its text are set separately and nothing here parses the text, so a case must keep
// the two in step. The refusal quotes the text, as in "=1h" for 3600, while the decision rests on
// the seconds.
TImagePolicy ApprovingWithCopyFor(qint64 secs, const char* text) {
  TImagePolicy policy;
  policy.RequireApproved = true;
  policy.ApprovalCopyMaxAgeSecs = secs;
  policy.ApprovalCopyMaxAgeText = QLatin1String(text);
  return policy;
}

TApprovalKnowledge CopyWithoutTime() {
  TApprovalKnowledge knowledge = Knowing(TApprovalKnowledge::TFrom::LocalCopy, {});
  // A null time in place of the one Knowing filled in: a copy whose age cannot be told is expected
  // to be refused as too old.
  knowledge.FetchedAt = QDateTime();
  return knowledge;
}

TImageApproval Approval(const std::string& sha, bool revoked) {
  TImageApproval approval;
  approval.Sha256 = QString::fromStdString(sha);
  // In UTC, as is the revocation below, so the time a refusal prints does not shift with the time
  // zone of the machine: the Revoked case looks for "2024-05-02 08:30" word for word.
  approval.ApprovedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc());
  if (revoked) {
    approval.RevokedAt = QDateTime(QDate(2024, 5, 2), QTime(8, 30), QTimeZone::utc());
    approval.RevokedBy = QStringLiteral("lead");
  }
  return approval;
}

// One row of the table. Allowed and Approved are separate because neither follows from the other:
// NoRules is allowed without being approved, and PinBeforeApproval is approved yet refused.
struct TDecisionCase {
  const char* Name;
  TImagePolicy Policy;
  TApprovalKnowledge Approvals;
  bool Allowed;
  bool Approved;
  int Message;                     // the refusal's; -1 when allowed
  std::vector<std::string> Named;  // what the refusal names
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as a dump of its bytes.
void PrintTo(const TDecisionCase& c, std::ostream* os) {
  *os << c.Name;
}

// Leaves the approval rule at its default, which is off, so the pin alone decides.
TImagePolicy Pinned(const std::string& sha) {
  TImagePolicy policy;
  policy.ExpectSha256 = QString::fromStdString(sha);
  return policy;
}

// Leaves the age limit of the copy at its default of seven days; CopyBeyondItsAge relies on that
// when it expects "ApprovalCopyMaxAge=7d" in the refusal.
TImagePolicy Approving() {
  TImagePolicy policy;
  policy.RequireApproved = true;
  return policy;
}

using TFrom = TApprovalKnowledge::TFrom;

class ImageDecision : public ::testing::TestWithParam<TDecisionCase> {
 protected:
  // Refusals are worded in the current language, a global that other tests may have changed, while
  // the test body compares them with the English messages.
  void SetUp() override { CurrentLanguage = LanguageEnglish; }
};

TEST_P(ImageDecision, SaysWhetherAndWhy) {
  const TDecisionCase& c = GetParam();
  const TImageVerdict verdict = DecideImage(c.Policy, c.Approvals, Image, Sha);
  EXPECT_EQ(verdict.Allowed, c.Allowed) << verdict.Refusal;
  // Checked for refused images too: the verdict reports the approval even where another rule
  // refuses the image.
  EXPECT_EQ(verdict.Approved, c.Approved);
  // Allowed cases must leave here, since their Message is -1 and names no text to look up below.
  if (c.Allowed) {
    EXPECT_TRUE(verdict.Refusal.empty());
    return;
  }
  // The message's own opening words, and what it names.
  const std::string opening = std::string(MessageText(LanguageEnglish, c.Message)).substr(0, 8);
  // The opening is at most eight characters and is cut at the first placeholder, because the
  // refusal has real values there: a template starting "File %1" would be searched for as "File ".
  // With no '%' among them, find gives npos and substr keeps all eight.
  EXPECT_NE(verdict.Refusal.find(opening.substr(0, opening.find('%'))), std::string::npos)
      << verdict.Refusal;
  // Each name is looked for anywhere in the text, so a message may be reworded or reordered as
  // long as it still carries the path, hashes or ages listed.
  for (const std::string& named : c.Named) {
    EXPECT_NE(verdict.Refusal.find(named), std::string::npos) << verdict.Refusal;
  }
}

// Policies written in braces are filled in by member order: pinned hash, unreadable pin, approval
// required, and the text of that setting. A member inserted among them would shift these values.
// The ages are chosen to show two units: 8 * 24 * 3600 + 7200 s reads "8 d 2 h", and 2 * 3600 +
// 300 s reads "2 h 5 min". The names become part of the test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageDecision,
    ::testing::Values(
        TDecisionCase{"NoRules", {}, {}, true, false, -1, {}},
        TDecisionCase{"PinMatches", Pinned(Sha), {}, true, false, -1, {}},
        TDecisionCase{"PinDiffers",
                      Pinned(Other),
                      {},
                      false,
                      false,
                      msgImageSha256Differs,
                      {Image, Sha, Other}},
        TDecisionCase{"PinUnreadable",
                      {QString(), QStringLiteral("abc"), false, {}},
                      {},
                      false,
                      false,
                      msgExpectSha256Invalid,
                      {"abc", Image}},
        TDecisionCase{"Approved",
                      Approving(),
                      Knowing(TFrom::Server, {Approval(Other, false), Approval(Sha, false)}),
                      true,
                      true,
                      -1,
                      {}},
        TDecisionCase{"ApprovedInTheCopy",
                      Approving(),
                      Knowing(TFrom::LocalCopy, {Approval(Sha, false)}),
                      true,
                      true,
                      -1,
                      {}},
        // The copy ages: beyond the limit every image is refused, saying how
        // old the copy is; the server's own list never ages.
        TDecisionCase{"CopyBeyondItsAge",
                      Approving(),
                      Knowing(TFrom::LocalCopy, {Approval(Sha, false)}, 8 * 24 * 3600 + 7200),
                      false,
                      true,
                      msgApprovalCopyTooOld,
                      {Image, Sha, "8 d 2 h", "ApprovalCopyMaxAge=7d"}},
        TDecisionCase{"CopyBeyondAShorterAge",
                      ApprovingWithCopyFor(3600, "1h"),
                      Knowing(TFrom::LocalCopy, {Approval(Sha, false)}, 2 * 3600 + 300),
                      false,
                      true,
                      msgApprovalCopyTooOld,
                      {"2 h 5 min", "=1h"}},
        TDecisionCase{"CopyWhenNoneMayStandIn",
                      ApprovingWithCopyFor(-1, "soon"),
                      Knowing(TFrom::LocalCopy, {Approval(Sha, false)}, 0),
                      false,
                      true,
                      msgApprovalCopyTooOld,
                      {"=soon"}},
        TDecisionCase{"CopyOfUnknownAge",
                      Approving(),
                      CopyWithoutTime(),
                      false,
                      false,
                      msgApprovalCopyTooOld,
                      {Image}},
        TDecisionCase{"ServerListNeverAges",
                      ApprovingWithCopyFor(60, "1m"),
                      Knowing(TFrom::Server, {Approval(Sha, false)}, 30 * 24 * 3600),
                      true,
                      true,
                      -1,
                      {}},
        TDecisionCase{"NotApproved",
                      Approving(),
                      Knowing(TFrom::Server, {Approval(Other, false)}),
                      false,
                      false,
                      msgImageNotApproved,
                      {Image, Sha}},
        TDecisionCase{"Revoked",
                      Approving(),
                      Knowing(TFrom::Server, {Approval(Sha, true)}),
                      false,
                      false,
                      msgImageRevoked,
                      {Image, Sha, "2024-05-02 08:30", "lead"}},
        TDecisionCase{"NoListKnown",
                      Approving(),
                      Knowing(TFrom::Nothing, {}),
                      false,
                      false,
                      msgApprovalsUnknown,
                      {Image, Sha}},
        TDecisionCase{
            "NoServerNamed", Approving(), {}, false, false, msgApprovalsNeedServer, {Image, Sha}},
        // Any text but "0" asks for approval, and the refusal quotes it.
        TDecisionCase{"NoServerNamedAsSet",
                      {QString(), QString(), true, QStringLiteral("no")},
                      {},
                      false,
                      false,
                      msgApprovalsNeedServerAsSet,
                      {Image, Sha, "no"}},
        // The pin is checked first: an approved image of another hash is
        // still not the one pinned.
        TDecisionCase{"PinBeforeApproval",
                      {QString::fromStdString(Other), QString(), true, {}},
                      Knowing(TFrom::Server, {Approval(Sha, false)}),
                      false,
                      true,
                      msgImageSha256Differs,
                      {Image}},
        // A station that does not require approval still records it.
        TDecisionCase{"ApprovalKnownNotRequired",
                      {},
                      Knowing(TFrom::Server, {Approval(Sha, false)}),
                      true,
                      true,
                      -1,
                      {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageSettings, AreReadFromTheImagesSection) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TAppPaths paths;
  paths.SettingsFile = folder.filePath(QStringLiteral("NXFWLoader.ini"));
  // Rewrites the whole file at each call, so no setting carries over from one check to the next.
  // The file is closed before it is read, which flushes the buffered bytes.
  const auto policyOf = [&paths](const QByteArray& section) {
    QFile file(paths.SettingsFile);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns a policy.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[IMAGES]\r\n" + section);
    file.close();
    return ReadImagePolicy(paths);
  };
  // Sixty-four hex digits, the full length of a SHA-256. The pin is expected back in lower case,
  // the form the hashes in the cases above have.
  const QString upper(64, QLatin1Char('A'));
  TImagePolicy policy = policyOf("ExpectSha256=" + upper.toLatin1() + "\r\nRequireApproved=1\r\n");
  EXPECT_EQ(policy.ExpectSha256, upper.toLower());
  EXPECT_TRUE(policy.ExpectInvalid.isEmpty());
  EXPECT_TRUE(policy.RequireApproved);

  // Four digits cannot be a SHA-256. The text must land in ExpectInvalid instead of being dropped,
  // since with both fields empty the station would look as if it had no pin; the PinUnreadable
  // case shows the refusal that follows.
  policy = policyOf("ExpectSha256=12ab\r\nRequireApproved=0\r\n");
  EXPECT_TRUE(policy.ExpectSha256.isEmpty());
  EXPECT_EQ(policy.ExpectInvalid, QStringLiteral("12ab")) << "kept, so that nothing is written";
  EXPECT_FALSE(policy.RequireApproved);

  // A value that cannot be read leaves the station on the safe side.
  EXPECT_TRUE(policyOf("RequireApproved=yes please\r\n").RequireApproved);
  // The blanks around the value are gone, and the rest is kept as typed for the refusal to quote,
  // as NoServerNamedAsSet expects.
  EXPECT_EQ(policyOf("RequireApproved= no \r\n").RequireApprovedText, QStringLiteral("no"));
  // With the section empty every default shows: no pin, no approval asked for, and 604800 seconds
  // for the copy.
  policy = policyOf("");
  EXPECT_FALSE(policy.RequireApproved);
  EXPECT_TRUE(policy.ExpectSha256.isEmpty() && policy.ExpectInvalid.isEmpty());
  EXPECT_EQ(policy.ApprovalCopyMaxAgeSecs, 7 * 24 * 3600) << "a week unless set";

  // The copy's age limit; one that cannot be read lets no copy stand in.
  const std::pair<const char*, qint64> ages[] = {{"3", 3 * 24 * 3600},
                                                 {"2d", 2 * 24 * 3600},
                                                 {" 12h ", 12 * 3600},
                                                 {"90m", 90 * 60},
                                                 {"0", 0},
                                                 {"-1d", -1},
                                                 {"1w", -1},
                                                 {"d", -1},
                                                 {"99999999999999d", -1}};
  // A bare number counts days, so "3" gives 259200, and blanks around a value are ignored. "0" is
  // a valid limit and stays apart from -1, which stands for a negative age, an unknown unit, a
  // missing number or an absurdly large one.
  for (const auto& [text, secs] : ages) {
    EXPECT_EQ(policyOf(QByteArray("ApprovalCopyMaxAge=") + text + "\r\n").ApprovalCopyMaxAgeSecs,
              secs)
        << text;
  }
}

}  // namespace
