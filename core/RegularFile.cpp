// SPDX-License-Identifier: Apache-2.0
#include "core/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

int OpenFlags(TRegularFile::TAccess access, TRegularFile::TLinks links) {
  // O_NONBLOCK keeps open() itself from waiting for a FIFO's other end or a
  // device; O_NOCTTY keeps a terminal from becoming ours.
  const int common =
      O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == TRegularFile::TLinks::Refuse ? O_NOFOLLOW : 0);
  switch (access) {
    case TRegularFile::TAccess::Read:
      return common | O_RDONLY;
    case TRegularFile::TAccess::Append:
      return common | O_WRONLY | O_CREAT | O_APPEND;
  }
  return common | O_RDONLY;
}

bool IsRegular(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Only O_NONBLOCK is cleared from the flags read first, so an O_APPEND set at open stays in force.
bool MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

TRegularFile::TRegularFile(const QString& path, TAccess access, TLinks links) {
  const QByteArray name = QFile::encodeName(path);
  int fd = -1;
  do {
    // A file made here is the program's own record: owner-only.
    fd = ::open(name.constData(), OpenFlags(access, links), 0600);
  } while (fd < 0 && errno == EINTR);
  // With TLinks::Refuse a symbolic link fails with ELOOP, not ENOENT, so it does not count as
  // missing. For Append, O_CREAT makes the file itself, so ENOENT then points to a folder missing
  // on the way.
  if (fd < 0) {
    NamesNothing = errno == ENOENT;
    return;
  }
  // On either failure Descriptor stays -1 and NamesNothing false: something is there, but it
  // cannot be used.
  if (!IsRegular(fd) || !MakeBlocking(fd)) {
    ::close(fd);
    return;
  }
  Descriptor = fd;
}

TRegularFile::~TRegularFile() {
  if (Descriptor >= 0)
    ::close(Descriptor);
}

bool TRegularFile::Attach(QFile& file, QIODevice::OpenMode mode) const {
  return Descriptor >= 0 && file.open(Descriptor, mode, QFileDevice::DontCloseHandle);
}

bool RegularFileOrNothing(const QString& path) {
  struct stat status {};
  // lstat() looks at the link itself, so a dangling link gives false here, though Missing() is
  // true for one opened for reading with TLinks::Follow.
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
    return errno == ENOENT;
  }
  return S_ISREG(status.st_mode);
}
