#include "core/SelfCheck.h"

#include <QCryptographicHash>
#include <QFile>

#include <optional>

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

QByteArray MagicBytes() {
  return QByteArray(SealMagic.data(), static_cast<qsizetype>(SealMagic.size()));
}

// SHA-256 of the first `length` bytes of the open file.
std::optional<QByteArray> DigestOfPrefix(QFile& file, qint64 length) {
  if (!file.seek(0))
    return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray chunk;
  qint64 left = length;
  while (left > 0) {
    chunk = file.read(qMin(left, ChunkSize));
    if (chunk.isEmpty())
      return std::nullopt;
    hash.addData(chunk);
    left -= chunk.size();
  }
  return hash.result();
}

// True when the open file ends in a trailer that matches its contents.
bool HasMatchingTrailer(QFile& file) {
  const qint64 size = file.size();
  if (size < SealTrailerSize || !file.seek(size - SealTrailerSize))
    return false;
  const QByteArray trailer = file.read(SealTrailerSize);
  if (trailer.size() != SealTrailerSize || !trailer.startsWith(MagicBytes()))
    return false;
  const std::optional<QByteArray> digest = DigestOfPrefix(file, size - SealTrailerSize);
  return digest && *digest == trailer.right(SealDigestSize);
}

}  // namespace

bool VerifyExecutableIntegrity(const QString& executablePath) {
  QFile file(executablePath);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  return HasMatchingTrailer(file);
}

QString CurrentExecutablePath() {
  return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

TSealOutcome SealExecutable(const QString& path, QString* errorText) {
  QFile file(path);
  auto fail = [&](const QString& what) {
    if (errorText != nullptr)
      *errorText = what + QLatin1String(": ") + file.errorString();
    return TSealOutcome::Failed;
  };
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
    return fail(QLatin1String("cannot open ") + path);
  if (HasMatchingTrailer(file))
    return TSealOutcome::AlreadySealed;
  const qint64 size = file.size();
  const std::optional<QByteArray> digest = DigestOfPrefix(file, size);
  if (!digest)
    return fail(QLatin1String("cannot read ") + path);
  const QByteArray trailer = MagicBytes() + *digest;
  if (!file.seek(size) || file.write(trailer) != trailer.size() || !file.flush())
    return fail(QLatin1String("cannot write ") + path);
  return TSealOutcome::Sealed;
}
