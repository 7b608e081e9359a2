/*
 * Appends one timestamped line to the log file of the local day, as UTF-16 little-endian text.
 * Each call creates the folder if needed, opens the file, locks it, writes and closes it again, so
 * no state is kept between calls. A file that cannot be opened, locked or examined costs the line,
 * without any report to the caller.
 */
#include "app/core/LogFile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr char ByteOrderMark[] = "\xFF\xFE";

QByteArray Utf16LittleEndian(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  // Works by UTF-16 code unit, so a surrogate pair goes out as two units; U+20AC becomes the bytes
  // AC 20.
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
    // May take fewer bytes than asked; the loop then goes on with the rest.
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

// Closes the descriptor, which also drops its lock, on every way out.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : Fd(fd) {}
  ~TFileDescriptor() {
    if (Fd >= 0)
      ::close(Fd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd; }

 private:
  int Fd;
};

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
  QDir().mkpath(logsFolder);
  const QByteArray path = QFile::encodeName(QDir(logsFolder).filePath(LogFileName(local)));

  const TFileDescriptor file(
      ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (file.Get() < 0)
    return;
  // Taken before the size is read, so that two processes using this lock cannot both find the file
  // empty and both write the mark. A lock held elsewhere drops the line instead of waiting.
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
    return;
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0)
    return;

  QByteArray bytes;
  if (status.st_size == 0)
    bytes.append(ByteOrderMark, 2);
  bytes += Utf16LittleEndian(QLatin1Char('[') + LogFileTimestamp(local) + QLatin1String("]\t") +
                             line + QLatin1String("\r\n"));
  WriteAll(file.Get(), bytes);
}
