// SPDX-License-Identifier: Apache-2.0
#include "history/ImageApproval.h"

#include <QVariant>
#include <algorithm>

// Interprets stored and typed approval values. ParseSha256 trims and lowercases a hash, while
// FindApproval compares exactly, so both of its sides must already be lowercase. IsRevocation
// judges by the value's type and emptiness, not by whether it is a date.
bool IsRevocation(const QVariant& revokedAt) {
  if (revokedAt.isNull()) {
    return false;
  }
  // A text that is no date, such as "x", still revokes.
  if (revokedAt.typeId() == QMetaType::QString || revokedAt.typeId() == QMetaType::QByteArray) {
    return !revokedAt.toString().isEmpty();
  }
  return true;
}

std::optional<QString> ParseSha256(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() != 64) {
    return std::nullopt;
  }
  const bool hex = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  });
  if (!hex) {
    return std::nullopt;
  }
  return trimmed.toLower();
}

const TImageApproval* FindApproval(const TImageApprovals& approvals, const QString& sha256) {
  const auto found = std::find_if(approvals.begin(), approvals.end(),
                                  [&sha256](const auto& a) { return a.Sha256 == sha256; });
  // Points into the caller's vector, so it is valid only until that changes.
  return found == approvals.end() ? nullptr : &*found;
}
