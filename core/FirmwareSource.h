// SPDX-License-Identifier: Apache-2.0
// Where a firmware image's bytes come from: a file the user names (read only
// when it is a regular file) or the image the program carries in its
// resources. Checking and cutting the image is the image parser's job.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImageFormat.h"

enum class TImageReadStatus {
  Read,        // Bytes holds the whole image
  NotFound,    // the name is empty, names nothing or names a folder
  Unreadable,  // not a regular file, or it could not be read whole
  TooLarge,    // longer than any image can be
};

struct TImageBytes {
  TImageReadStatus Status = TImageReadStatus::Unreadable;
  std::vector<std::uint8_t> Bytes;
  // The size the source had when it was looked at (TooLarge: what made it so).
  qint64 Size = 0;
};

// The carried image's resource path.
inline constexpr const char* CarriedImagePath = ":/RC_DATA/FRMV";
// How records name the carried image as an image's source.
inline constexpr const char* CarriedImageSource = "carried";

// The longest image the loader can take: the largest header (both texts at
// their 16-bit limit) and a body of the largest block. Anything longer cannot
// be loaded, whatever its header says, and it is neither read nor held in
// memory: its size is looked at first, and no more than this and one byte is
// ever read, also from a file that grows meanwhile. Every sector table is far
// smaller than a block.
inline constexpr qint64 LargestImage =
    qint64{FirmwareImageLayout::FixedHeaderSize} + FirmwareImageLayout::MaxTextLength +
    FirmwareImageLayout::DateLengthSize + FirmwareImageLayout::MaxTextLength + MaxFirmwareBlockSize;

TImageBytes ReadFirmwareImageFile(const QString& path);
// The carried image; NotFound when the program carries none.
TImageBytes ReadCarriedFirmwareImage();

// The SHA-256 of the bytes read, as lowercase hex; empty when none were read.
std::string ImageSha256(const TImageBytes& image);
// The same for the carried image, `carried` being what was read of it. The
// carried image never changes while the program runs: it is hashed once, not
// at every update's load on the main thread.
std::string CarriedImageSha256(const TImageBytes& carried);
// What an image read from `path` is recorded as: its absolute path.
std::string ImageFileSource(const QString& path);
