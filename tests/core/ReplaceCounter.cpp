// SPDX-License-Identifier: Apache-2.0
#include "tests/core/ReplaceCounter.h"

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>
#include <array>

// Watches the folder and not the file, because a watch on a file stays with the old inode when
// another is renamed over the name. Take then drains the queued events and counts those that carry
// the name.
TReplaceCounter::TReplaceCounter(const QString& path) : FileName(QFileInfo(path).fileName()) {
  Notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Notify >= 0) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    Watch = ::inotify_add_watch(Notify, folder.constData(), IN_MOVED_TO | IN_CREATE);
  }
}

TReplaceCounter::~TReplaceCounter() {
  if (Notify >= 0)
    ::close(Notify);
}

int TReplaceCounter::Take() {
  const QByteArray wanted = QFile::encodeName(FileName);
  int count = 0;
  alignas(inotify_event) std::array<char, 8192> buffer{};
  ssize_t got = 0;
  while (Notify >= 0 && (got = ::read(Notify, buffer.data(), buffer.size())) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->len > 0 && wanted == QByteArray(event->name))
        ++count;
      // Records vary in length: len counts the name with its padding nulls, and is 0 for events
      // without a name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count;
}
