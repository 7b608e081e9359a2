#include "core/FirmwareSource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "core/RegularFile.h"

namespace {

TImageBytes ReadWhole(QFile& file) {
  TImageBytes result;
  const qint64 size = file.size();
  if (size > LargestImage) {
    result.Status = TImageReadStatus::TooLarge;
    return result;
  }
  result.Bytes.resize(static_cast<std::size_t>(size));
  const qint64 read = size > 0 ? file.read(reinterpret_cast<char*>(result.Bytes.data()), size) : 0;
  result.Status = read == size ? TImageReadStatus::Read : TImageReadStatus::Unreadable;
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
  static const std::string hash = ImageSha256(carried);
  return hash;
}

std::string ImageFileSource(const QString& path) {
  return QFileInfo(path).absoluteFilePath().toStdString();
}
