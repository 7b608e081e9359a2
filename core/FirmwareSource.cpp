// SPDX-License-Identifier: Apache-2.0
#include "core/FirmwareSource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/RegularFile.h"

namespace {

// Both readers hand an open QFile to ReadWhole, which measures it, reads it within a bound and
// sets the status. Bytes stays empty for every status but Read, so a partial image never reaches a
// caller. The hash functions take that result and give an empty string unless its status is Read.
TImageBytes ReadWhole(QFile& file) {
  TImageBytes result;
  result.Size = file.size();
  if (result.Size > LargestImage) {
    result.Status = TImageReadStatus::TooLarge;
    return result;
  }
  // One byte more than the size taken tells a file that grew since then; it
  // is never read past the largest image and one byte.
  const qint64 room = std::min(result.Size, LargestImage) + 1;
  result.Bytes.resize(static_cast<std::size_t>(room));
  qint64 read = 0;
  while (read < room) {
    const qint64 got = file.read(reinterpret_cast<char*>(result.Bytes.data()) + read, room - read);
    if (got <= 0) {
      break;
    }
    read += got;
  }
  if (read > LargestImage) {
    // At least LargestImage + 1 bytes were read here, so Size stays above the limit even if the
    // file has shrunk again.
    result.Size = std::max(file.size(), read);
    result.Status = TImageReadStatus::TooLarge;
    result.Bytes.clear();
    return result;
  }
  result.Bytes.resize(static_cast<std::size_t>(read));
  // For a 100-byte source room is 101: reading 100 gives Read, while 101 (it grew) or 60 (it
  // shrank or a read failed) gives Unreadable.
  result.Status = read == result.Size ? TImageReadStatus::Read : TImageReadStatus::Unreadable;
  if (result.Status != TImageReadStatus::Read) {
    result.Bytes.clear();
  }
  return result;
}

}  // namespace

TImageBytes ReadFirmwareImageFile(const QString& path) {
  const QFileInfo info(path);  // follows a link to what it names
  if (path.isEmpty() || !info.exists() || info.isDir()) {
    return {TImageReadStatus::NotFound, {}};
  }
  const TRegularFile regular(path, TRegularFile::TAccess::Read, TRegularFile::TLinks::Follow);
  QFile file;
  if (!regular.Attach(file, QIODevice::ReadOnly)) {
    // The file may have vanished since the exists() check; that still counts as NotFound.
    return {regular.Missing() ? TImageReadStatus::NotFound : TImageReadStatus::Unreadable, {}};
  }
  TImageBytes result = ReadWhole(file);
  file.close();
  return result;
}

TImageBytes ReadCarriedFirmwareImage() {
  QFile resource(QString::fromLatin1(CarriedImagePath));
  if (!resource.open(QIODevice::ReadOnly)) {
    return {TImageReadStatus::NotFound, {}};
  }
  return ReadWhole(resource);
}

std::string ImageSha256(const TImageBytes& image) {
  if (image.Status != TImageReadStatus::Read) {
    return {};
  }
  const std::vector<std::uint8_t>& bytes = image.Bytes;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size())));
  return hash.result().toHex().toStdString();
}

std::string CarriedImageSha256(const TImageBytes& carried) {
  if (carried.Status != TImageReadStatus::Read) {
    return {};
  }
  // Set by the first call that passes the status check, so a failed read is never kept as an empty
  // hash.
  static const std::string hash = ImageSha256(carried);
  return hash;
}

std::string ImageFileSource(const QString& path) {
  return QFileInfo(path).absoluteFilePath().toStdString();
}
