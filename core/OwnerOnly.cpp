// SPDX-License-Identifier: Apache-2.0
#include "core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <functional>
#include <string>

namespace {

constexpr mode_t OthersBits = S_IRWXG | S_IRWXO;

bool Narrowed(const struct stat& status, const std::function<int(mode_t)>& change) {
  // A file made read-only on purpose is left so.
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & S_IWUSR) == 0 ||
      (status.st_mode & OthersBits) == 0) {
    return true;
  }
  return change(status.st_mode & (S_IRUSR | S_IWUSR)) == 0;
}

}  // namespace

bool MakeOwnerOnlyFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (info.isDir()) {
    return true;
  }
  const QString parent = info.absolutePath();
  if (parent != info.absoluteFilePath() && !MakeOwnerOnlyFolder(parent)) {
    return false;
  }
  return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ||
         (errno == EEXIST && QFileInfo(folder).isDir());
}

bool KeepToOwner(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 &&
         Narrowed(status, [fd](mode_t mode) { return ::fchmod(fd, mode); });
}

bool KeepToOwner(const QString& path) {
  // Opened, not named again: a link put in its place is never followed. A
  // path descriptor neither reads the file nor, when closed, drops the POSIX
  // locks this process holds on it (closing any other descriptor of a file
  // would, and a database open on it would lose its own).
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno == ENOENT || errno == ELOOP;
  }
  struct stat status {};
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  const bool kept = ::fstat(fd, &status) == 0 && Narrowed(status, [&byDescriptor](mode_t mode) {
                      return ::chmod(byDescriptor.c_str(), mode);
                    });
  ::close(fd);
  return kept;
}
