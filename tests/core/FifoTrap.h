// SPDX-License-Identifier: Apache-2.0
// A FIFO for tests of code that must never wait on one. Should the code
// under test block on it anyway (in open() or read()), a watchdog opens and
// closes its other end after a generous while, and keeps doing so until the
// call is over, so that the test fails instead of hanging for good.
#pragma once

#include <QString>

#include <functional>

class TFifoTrap {
 public:
  // Makes the FIFO at `path` (mode 0600); see Made().
  explicit TFifoTrap(QString path);
  ~TFifoTrap();
  TFifoTrap(const TFifoTrap&) = delete;
  TFifoTrap& operator=(const TFifoTrap&) = delete;

  bool Made() const { return IsMade; }
  const QString& Path() const { return FifoPath; }

  // Keeps both ends open from here on, as a FIFO with a live writer and
  // reader: opening it then succeeds at once, and only what is done with the
  // descriptor tells a FIFO from a file.
  bool HoldOpen();
  // What has been written into the FIFO since HoldOpen(), without waiting.
  QByteArray Drain();

  // Runs `call`; false when it blocked and the watchdog had to release it.
  bool ReturnsByItself(const std::function<void()>& call);

 private:
  QString FifoPath;
  bool IsMade = false;
  int Held = -1;
};
