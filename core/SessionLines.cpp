// SPDX-License-Identifier: Apache-2.0
#include "core/SessionLines.h"

// Joins each piece to the unfinished tail of the earlier ones and cuts off the complete lines.
// Lines ahead of an over-long one are still delivered, even though the call returns false.
bool TSessionLines::Feed(QByteArrayView piece, std::vector<QByteArray>& lines) {
  if (Dropped) {
    return false;
  }
  Pending += piece;
  qsizetype start = 0;
  qsizetype end;
  while ((end = Pending.indexOf('\n', start)) >= 0) {
    if (end - start > MaxLineLength) {
      break;
    }
    QByteArray line = Pending.mid(start, end - start);
    if (line.endsWith('\r')) {
      line.chop(1);
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  Pending.remove(0, start);
  const qsizetype lineEnd = Pending.indexOf('\n');
  // 256 bytes pass, 257 do not.
  if ((lineEnd >= 0 ? lineEnd : Pending.size()) > MaxLineLength) {
    Dropped = true;
    Pending.clear();
    return false;
  }
  return true;
}
