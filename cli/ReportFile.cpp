// SPDX-License-Identifier: Apache-2.0
#include "cli/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString SystemError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

bool WriteAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// A rename is durable once the folder that holds the name is.
void SyncFolderOf(const QString& path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

TReportFile::TReportFile(QString path) : FinalPath(std::move(path)) {}

TReportFile::~TReportFile() {
  if (Fd >= 0) {
    ::close(Fd);
  }
}

bool TReportFile::Open(QString& error) {
  if (QFileInfo(FinalPath).isSymLink() || QFileInfo(FinalPath).isDir()) {
    error = QStringLiteral("%1 is a symbolic link or a folder").arg(FinalPath);
    return false;
  }
  // A name nobody can guess, made here and now: a file found under it is
  // someone else's, and is never taken (O_EXCL) nor followed (O_NOFOLLOW).
  for (int attempt = 0; attempt < 8; ++attempt) {
    Partial =
        FinalPath + QStringLiteral(".%1.partial")
                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    Fd = ::open(QFile::encodeName(Partial).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (Fd >= 0 || errno != EEXIST) {
      break;
    }
  }
  struct stat made {};
  if (Fd < 0 || ::fstat(Fd, &made) != 0) {
    error = QStringLiteral("%1 cannot be created: %2").arg(Partial, SystemError());
    if (Fd >= 0) {
      ::close(Fd);
      Fd = -1;
    }
    return false;
  }
  Device = made.st_dev;
  Inode = made.st_ino;
  return true;
}

bool TReportFile::StillOurs() const {
  struct stat named {};
  struct stat open {};
  return ::lstat(QFile::encodeName(Partial).constData(), &named) == 0 && ::fstat(Fd, &open) == 0 &&
         S_ISREG(named.st_mode) && named.st_dev == Device && named.st_ino == Inode &&
         open.st_uid == ::geteuid() && open.st_nlink == 1 && (open.st_mode & 07777) == 0600;
}

QString TReportFile::NotOursError() const {
  return QStringLiteral(
             "%1 was replaced, linked or changed by someone else: the report is not written")
      .arg(Partial);
}

void TReportFile::Line(const QByteArray& json) {
  if (Fd < 0 || !WriteError.isEmpty()) {
    return;
  }
  // Checked before every line: a file put under its name, or a name given
  // to it elsewhere, gets nothing more.
  if (!StillOurs()) {
    WriteError = NotOursError();
    return;
  }
  const QByteArray line = json + '\n';
  if (!WriteAll(Fd, line.constData(), line.size())) {
    WriteError = QStringLiteral("%1 cannot be written: %2").arg(Partial, SystemError());
  }
}

bool TReportFile::Finish(QString& error) {
  if (Fd < 0) {
    error = QStringLiteral("%1 was not opened").arg(Partial);
    return false;
  }
  if (!WriteError.isEmpty()) {
    error = WriteError;
    return false;
  }
  if (::fsync(Fd) != 0) {
    error = QStringLiteral("%1 cannot be written: %2").arg(Partial, SystemError());
    return false;
  }
  if (!StillOurs()) {
    error = NotOursError();
    return false;
  }
  ::close(Fd);
  Fd = -1;
  // rename() puts the file in FILE's place, a link there included, and
  // never writes through one.
  if (::rename(QFile::encodeName(Partial).constData(), QFile::encodeName(FinalPath).constData()) !=
      0) {
    error = QStringLiteral("%1 cannot be moved to %2: %3").arg(Partial, FinalPath, SystemError());
    return false;
  }
  SyncFolderOf(FinalPath);
  return true;
}
