// SPDX-License-Identifier: Apache-2.0
// What a station asks of a firmware image before it writes it: a pinned
// SHA-256 of the image's bytes (the image format's own checksum covers only
// the image's first part), and approval on the shared history server. One
// decision, the same in the window and in nxfwflash.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

#include "history/ImageApproval.h"
#include "history/ImagePolicyMessages.h"

struct TAppPaths;

struct TImagePolicy {
  QString ExpectSha256;  // lowercase hex; empty: any image
  // The setting's text when it is no SHA-256: then no image is written
  // (a pin that cannot be read pins nothing, and nothing unpinned goes out).
  QString ExpectInvalid;
  bool RequireApproved = false;
  QString RequireApprovedText;  // the setting as written, for the messages
  // How old the station's copy of the approved list may be when it stands
  // in for the server; beyond it, nothing is written.
  qint64 ApprovalCopyMaxAgeSecs = DefaultApprovalCopyMaxAgeSecs;
  QString ApprovalCopyMaxAgeText = QStringLiteral("7d");  // as the settings say it

  static constexpr qint64 DefaultApprovalCopyMaxAgeSecs = 7 * 24 * 3600;
};

// An age as the settings write it: a whole number and a unit, "d" days, "h"
// hours or "m" minutes ("7d", "12h"); a bare number counts days. Nothing for
// a text that is none.
std::optional<qint64> ParseAgeSecs(const QString& text);
// An age for people: "3 d 4 h", "5 h 2 min", "7 min".
std::string AgeText(qint64 secs);

// From the settings file's [IMAGES] section: ExpectSha256=,
// RequireApproved= (on unless empty or "0": a value that cannot be read
// leaves the station on the safe side) and ApprovalCopyMaxAge= (7 days when
// not set; a value that cannot be read lets no copy stand in).
TImagePolicy ReadImagePolicy(const TAppPaths& paths);

// What the station knows of the approved images.
struct TApprovalKnowledge {
  enum class TFrom {
    Nothing,    // no list at all
    Server,     // the server's list, just asked
    LocalCopy,  // the station's copy, the server being away
  };
  TFrom From = TFrom::Nothing;
  bool ServerNamed = false;  // the settings name a shared server
  TImageApprovals Approvals;
  QDateTime FetchedAt;  // when the list was taken from the server
};

struct TImageVerdict {
  bool Allowed = true;
  bool Approved = false;  // on the approved list, not revoked
  std::string Refusal;    // why not, when not allowed: a line for the user
};

// May the image read from `imageName` (a file's path, or the carried
// image's name) with `sha256` be written here, and if not, why. `now` ages
// the station's copy of the list.
TImageVerdict DecideImage(const TImagePolicy& policy, const TApprovalKnowledge& approvals,
                          const std::string& imageName, const std::string& sha256,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());
