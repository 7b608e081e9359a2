// SPDX-License-Identifier: Apache-2.0
// Loading a firmware image, and saying why it cannot be loaded: the one way
// both front ends read an image from its source, check it and cut it into
// its block. Every reason a load fails is an error line of its own, the
// general "Firmware loading error" last.
#pragma once

#include <QString>
#include <string>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareVersion.h"

// The catalogue message for a file too large to be an image: the file, its
// size and the largest image.
inline constexpr int MsgImageFileTooLarge = 106;
// An image file that cannot be read, and why: a folder, not a regular file,
// or the system's reason.
inline constexpr int MsgImageFileUnreadable = 195;
inline constexpr int MsgIsAFolder = 196;
inline constexpr int MsgNotARegularFile = 197;

// Which image a load read: where it came from (CarriedImageSource, or the
// file's absolute path) and the SHA-256 of its bytes as lowercase hex, empty
// when nothing was read. Filled before the image is checked, so also when
// the check throws.
struct TImageRead {
  std::string Source;
  std::string Sha256;
};

// The image file `path` names. A missing file gives message 31 with the name
// as given, a file larger than any image the file, both sizes and nothing
// read; a file that cannot be read whole, or an image the checker refuses,
// gives the checker's lines. On success `version` is filled and the body's
// block appended to `blocks`. Throws EFirmwareBlockTooBig as the checker
// does, for the caller to abandon the load.
bool LoadFirmwareImageFile(const QString& path, TFirmwareVersion& version,
                           TFirmwareBlockList& blocks, TImageRead& read,
                           const ImageErrorSink& logError);
// The image the program carries, the same way; a program that carries none
// (or an empty one) fails with message 30 alone.
bool LoadCarriedFirmwareImage(TFirmwareVersion& version, TFirmwareBlockList& blocks,
                              TImageRead& read, const ImageErrorSink& logError);
