// SPDX-License-Identifier: Apache-2.0
#include "core/LogFile.h"

#include <QDir>
#include <QFileInfo>

#include "core/OwnerOnly.h"
#include "core/PrintableText.h"
#include "core/RegularFile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr char ByteOrderMark[] = "\xFF\xFE";

QByteArray Utf16LittleEndian(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    bytes.append(static_cast<char>(unit & 0xFF));
    bytes.append(static_cast<char>(unit >> 8));
  }
  return bytes;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

QString LogFileTimestamp(const QDateTime& local) {
  const QDate date = local.date();
  const QTime time = local.time();
  return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d.%03d", date.day(), date.month(),
                           date.year(), time.hour(), time.minute(), time.second(), time.msec());
}

QString LogFileName(const QDateTime& local) {
  const QDate date = local.date();
  return QString::asprintf("%04d%02d%02d.log", date.year(), date.month(), date.day());
}

void AppendLogFileLine(const QString& logsFolder, const QString& line, const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  // A link put in place of the folder would have the lines written elsewhere.
  if (QFileInfo(logsFolder).isSymLink())
    return;
  MakeOwnerOnlyFolder(logsFolder);
  const QString path = QDir(logsFolder).filePath(LogFileName(local));

  // Closing the file on every way out also drops its lock.
  const TRegularFile file(path, TRegularFile::TAccess::Append);
  if (!file.IsOpen())
    return;
  // A day's file left readable to others by an earlier version is narrowed.
  KeepToOwner(file.Fd());
  if (::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0)
    return;
  struct stat status {};
  if (::fstat(file.Fd(), &status) != 0)
    return;

  QByteArray bytes;
  if (status.st_size == 0)
    bytes.append(ByteOrderMark, 2);
  // A text in the line (a device's, a server's, a file's) never starts a
  // line of its own nor turns this one around.
  bytes += Utf16LittleEndian(QLatin1Char('[') + LogFileTimestamp(local) + QLatin1String("]\t") +
                             LogLineText(line) + QLatin1String("\r\n"));
  WriteAll(file.Fd(), bytes);
}
