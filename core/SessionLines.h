// SPDX-License-Identifier: Apache-2.0
// The session socket's commands as they arrive: bytes in whatever pieces the
// socket gives them, cut into lines ended by "\n" (a "\r" before it is no part
// of the line). A client that sends a line longer than MaxLineLength, ended
// or not, is to be dropped, so that no client can make the buffer grow
// without bound or have an over-long line taken for a command.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

class TSessionLines {
 public:
  static constexpr qsizetype MaxLineLength = 256;

  // Takes the next piece and appends the lines it completes to `lines`, in
  // order. False once a line has grown too long: nothing more is taken.
  bool Feed(QByteArrayView piece, std::vector<QByteArray>& lines);

 private:
  QByteArray Pending;
  bool Dropped = false;
};
