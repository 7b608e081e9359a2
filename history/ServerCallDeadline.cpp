// SPDX-License-Identifier: Apache-2.0
#include "history/ServerCallDeadline.h"

#include <sys/socket.h>

TServerCallDeadline::TServerCallDeadline(std::chrono::milliseconds limit)
    : CallLimit(limit), Watcher([this] { Watch(); }) {}

TServerCallDeadline::~TServerCallDeadline() {
  {
    std::lock_guard lock(Lock);
    Ending = true;
  }
  Changed.notify_all();
  Watcher.join();
}

TServerCallDeadline::TGuard::TGuard(TServerCallDeadline& deadline, int socket)
    : Deadline(deadline) {
  {
    std::lock_guard lock(Deadline.Lock);
    Deadline.Socket = socket;
    Deadline.Due = TClock::now() + Deadline.CallLimit;
  }
  Deadline.Changed.notify_all();
}

TServerCallDeadline::TGuard::~TGuard() {
  // Under the lock: once this returns the socket is never shut down, also
  // when the connection closes it and its number is given to another file.
  std::lock_guard lock(Deadline.Lock);
  Deadline.Socket = -1;
}

void TServerCallDeadline::Watch() {
  std::unique_lock lock(Lock);
  while (!Ending) {
    if (Socket < 0) {
      Changed.wait(lock);
      continue;
    }
    if (Changed.wait_until(lock, Due) == std::cv_status::timeout && Socket >= 0 &&
        TClock::now() >= Due) {
      // The call returns with a lost connection; the connection is dropped
      // and made anew by its owner.
      ::shutdown(Socket, SHUT_RDWR);
      Socket = -1;
    }
  }
}
