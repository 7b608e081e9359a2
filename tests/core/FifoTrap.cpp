// SPDX-License-Identifier: Apache-2.0
#include "tests/core/FifoTrap.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Far beyond anything a non-blocking open needs, even on a loaded machine: only
// a call that waits on the FIFO gets near it.
constexpr std::chrono::seconds GenerousWait{30};
constexpr std::chrono::milliseconds ReleaseInterval{50};

}  // namespace

TFifoTrap::TFifoTrap(QString path) : FifoPath(std::move(path)) {
  IsMade = ::mkfifo(QFile::encodeName(FifoPath).constData(), 0600) == 0;
}

TFifoTrap::~TFifoTrap() {
  if (Held >= 0)
    ::close(Held);
}

bool TFifoTrap::HoldOpen() {
  if (Held < 0)
    Held = ::open(QFile::encodeName(FifoPath).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return Held >= 0;
}

QByteArray TFifoTrap::Drain() {
  QByteArray bytes;
  char buffer[512];
  ssize_t got = 0;
  while (Held >= 0 && (got = ::read(Held, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, got);
  return bytes;
}

bool TFifoTrap::ReturnsByItself(const std::function<void()>& call) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool released = false;
  const QByteArray name = QFile::encodeName(FifoPath);
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, GenerousWait, [&] { return done; }))
      return;
    released = true;
    // A released writer writes into a FIFO without a reader.
    std::signal(SIGPIPE, SIG_IGN);
    while (!done) {
      // A blocked read ends once no writer is left; a blocked open ends as
      // soon as the other end has been opened once.
      if (Held >= 0) {
        ::close(Held);
        Held = -1;
      }
      const int other = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (other >= 0)
        ::close(other);
      finished.wait_for(lock, ReleaseInterval, [&] { return done; });
    }
  });
  call();
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  return !released;
}
