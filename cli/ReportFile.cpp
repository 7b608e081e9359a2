#include "cli/ReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/RegularFile.h"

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

TReportFile::TReportFile(QString path)
    : FinalPath(std::move(path)),
      // One run's own: a crashed run's lines are never taken for this one's.
      Partial(FinalPath + QStringLiteral(".%1.partial").arg(QCoreApplication::applicationPid())) {}

TReportFile::~TReportFile() = default;

bool TReportFile::Open(QString& error) {
  if (QFileInfo(FinalPath).isSymLink() || QFileInfo(FinalPath).isDir()) {
    error = QStringLiteral("%1 is a symbolic link or a folder").arg(FinalPath);
    return false;
  }
  // Left from a run whose number this one has now: started afresh.
  if (QFileInfo(Partial).isFile() && !QFileInfo(Partial).isSymLink()) {
    QFile::remove(Partial);
  }
  File = std::make_unique<TRegularFile>(Partial, TRegularFile::TAccess::Append);
  if (!File->IsOpen()) {
    error = QStringLiteral("%1 cannot be created: %2").arg(Partial, SystemError());
    File.reset();
    return false;
  }
  return true;
}

void TReportFile::Line(const QByteArray& json) {
  if (File == nullptr || !WriteError.isEmpty()) {
    return;
  }
  const QByteArray line = json + '\n';
  if (!WriteAll(File->Fd(), line.constData(), line.size())) {
    WriteError = QStringLiteral("%1 cannot be written: %2").arg(Partial, SystemError());
  }
}

bool TReportFile::Finish(QString& error) {
  if (File == nullptr) {
    error = QStringLiteral("%1 was not opened").arg(Partial);
    return false;
  }
  if (!WriteError.isEmpty()) {
    error = WriteError;
    return false;
  }
  if (::fsync(File->Fd()) != 0) {
    error = QStringLiteral("%1 cannot be written: %2").arg(Partial, SystemError());
    return false;
  }
  File.reset();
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
