// SPDX-License-Identifier: Apache-2.0
// An image approved for writing on a shared history server: by its SHA-256,
// who approved it, where and when, and whether it was revoked since. The
// server's list is the one that counts; a station keeps a copy of it in its
// own file to go on working while the server is away.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

struct TImageApproval {
  QString Sha256;    // lowercase hex of the image's bytes
  QString FileName;  // the file's name when it was approved, for people
  QDateTime ApprovedAt;
  QString ApprovedBy;  // who approved it: on a server, the login it stamped
  QString Station;     // the computer it was approved on
  QString Note;
  QDateTime RevokedAt;     // invalid while it stands (or when its time cannot be read)
  bool IsRevoked = false;  // revoked, whether or not its time can be read
  QString RevokedBy;

  bool Revoked() const { return IsRevoked || RevokedAt.isValid(); }
  friend bool operator==(const TImageApproval& a, const TImageApproval& b) {
    return a.Sha256 == b.Sha256 && a.FileName == b.FileName && a.ApprovedAt == b.ApprovedAt &&
           a.ApprovedBy == b.ApprovedBy && a.Station == b.Station && a.Note == b.Note &&
           a.RevokedAt == b.RevokedAt && a.Revoked() == b.Revoked() && a.RevokedBy == b.RevokedBy;
  }
};

using TImageApprovals = std::vector<TImageApproval>;

class QVariant;

// Whether a stored revoked_at value revokes: any value but none (NULL) or
// an empty text.
bool IsRevocation(const QVariant& revokedAt);

// A SHA-256 as a person may type it: 64 hexadecimal digits, either case.
// The lowercase form, or empty when it is not one.
std::optional<QString> ParseSha256(const QString& text);

// The approval of `sha256` in `approvals`, if it is listed (revoked or not).
const TImageApproval* FindApproval(const TImageApprovals& approvals, const QString& sha256);
