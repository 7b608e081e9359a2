// SPDX-License-Identifier: Apache-2.0
#include "core/FirmwareImageLoad.h"

#include <QFile>
#include <QFileInfo>

#include "core/FirmwareSource.h"
#include "core/ImageFileMessages.h"
#include "messages/Language.h"

namespace {

constexpr int MsgLoadingError = 30;
constexpr int MsgFileNotFound = 31;
constexpr int MsgWrongSize = 34;

// Checks what was read; every failure ends with message 30.
bool CheckAndCut(TImageBytes& source, TFirmwareVersion& version, TFirmwareBlockList& blocks,
                 const ImageErrorSink& logError) {
  const bool ok = source.Status == TImageReadStatus::Read &&
                  ParseFirmwareImage(source.Bytes, version, blocks, logError);
  if (!ok && logError) {
    logError(MessageText(CurrentLanguage, MsgLoadingError));
  }
  return ok;
}

}  // namespace

bool LoadFirmwareImageFile(const QString& path, TFirmwareVersion& version,
                           TFirmwareBlockList& blocks, TImageRead& read,
                           const ImageErrorSink& logError) {
  TImageBytes source = ReadFirmwareImageFile(path);
  read = {ImageFileSource(path), ImageSha256(source)};
  if (logError) {
    const std::string name = path.toUtf8().toStdString();
    const QFileInfo info(path);
    if (source.Status != TImageReadStatus::Read && info.isDir()) {
      logError(FormatMessage(MsgImageFileUnreadable, name,
                             std::string(MessageText(CurrentLanguage, MsgIsAFolder))));
    } else if (source.Status == TImageReadStatus::NotFound) {
      logError(FormatMessage(MsgFileNotFound, name));
    } else if (source.Status == TImageReadStatus::Unreadable) {
      // A FIFO, a device or a socket is never opened; a regular file the
      // system would not give says the system's reason.
      std::string why = MessageText(CurrentLanguage, MsgNotARegularFile);
      if (info.isFile()) {
        QFile file(path);
        why = file.open(QIODevice::ReadOnly) ? std::string() : file.errorString().toStdString();
      }
      logError(FormatMessage(MsgImageFileUnreadable, name, why));
    } else if (source.Status == TImageReadStatus::TooLarge) {
      logError(FormatMessage(MsgImageFileTooLarge, name, static_cast<long long>(source.Size),
                             static_cast<long long>(LargestImage)));
    }
    // A file of the wrong size is named: among many files the bare words do
    // not say which one it was.
    const ImageErrorSink naming = [&logError, name](const std::string& line) {
      logError(line == MessageText(CurrentLanguage, MsgWrongSize)
                   ? FormatMessage(MsgWrongSizeOfFile, name)
                   : line);
    };
    return CheckAndCut(source, version, blocks, naming);
  }
  return CheckAndCut(source, version, blocks, logError);
}

bool LoadCarriedFirmwareImage(TFirmwareVersion& version, TFirmwareBlockList& blocks,
                              TImageRead& read, const ImageErrorSink& logError) {
  TImageBytes source = ReadCarriedFirmwareImage();
  read = {CarriedImageSource, CarriedImageSha256(source)};
  // An empty resource is no image, and not a short one either.
  if (source.Bytes.empty()) {
    source.Status = TImageReadStatus::Unreadable;
  }
  return CheckAndCut(source, version, blocks, logError);
}
