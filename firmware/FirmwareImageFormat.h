// SPDX-License-Identifier: Apache-2.0
// The layout of a firmware image (file or carried resource), little-endian:
//
//   0      4  SizeWord       bits 0-30: L, the whole image length;
//                            bit 31: the date fields are present
//   4      2  HeaderChecksum Checksum16 of the first L mod 65536 bytes,
//                            taken with these two bytes as zero
//   6      2  VersionLength  N
//   8      N  VersionText    e.g. "NXSV-10.71;", no terminator
//   8+N    2  DateLength     M            (only with bit 31)
//   10+N   M  DateText       "DD.MM.YYYY hh:mm:ss" (only with bit 31)
//   B      L-B Body          opaque; handed to the device unchanged
//
// This unit reads and checks that layout; building images lives beside it in
// FirmwareImageBuilder, the loader's use of it in FirmwareImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace FirmwareImageLayout {
inline constexpr std::size_t SizeWordOffset = 0;
inline constexpr std::size_t ChecksumOffset = 4;
inline constexpr std::size_t VersionLengthOffset = 6;
inline constexpr std::size_t VersionTextOffset = 8;
inline constexpr std::size_t FixedHeaderSize = 8;
inline constexpr std::size_t DateLengthSize = 2;
inline constexpr std::uint32_t DatePresentBit = 0x80000000u;
inline constexpr std::uint32_t LengthMask = 0x7FFFFFFFu;
inline constexpr std::size_t MaxImageLength = LengthMask;
inline constexpr std::size_t MaxTextLength = 0xFFFF;
}  // namespace FirmwareImageLayout

// How the date text is read: day, month, year, hour, minute, second.
inline constexpr char FirmwareDatePattern[] = "%d.%d.%d %d:%d:%d";

// What could be read of an image's header.
struct TFirmwareImageHeader {
  std::uint32_t SizeWord = 0;
  std::uint32_t Length = 0;  // bits 0-30 of SizeWord
  bool DatePresent = false;  // bit 31 of SizeWord
  std::uint16_t StoredChecksum = 0;
  std::uint16_t ComputedChecksum = 0;
  std::uint16_t ChecksummedBytes = 0;   // L mod 65536
  std::string VersionText;              // the N bytes as stored
  std::optional<std::string> DateText;  // the M bytes as stored, with bit 31
  std::size_t BodyOffset = 0;           // B
};

enum class ImageHeaderStatus {
  Ok,
  TooShort,          // fewer bytes than the fixed header
  SizeMismatch,      // SizeWord's length is not the image's length
  ChecksumMismatch,  // HeaderChecksum differs from the computed one
  VersionOverrun,    // VersionText runs past the end of the image
  DateOverrun,       // DateLength or DateText runs past the end of the image
};

// The catalogue message the loader shows for a status: 33 for a checksum
// mismatch, 34 ("Wrong firmware size") for every layout fault; -1 for Ok.
int ImageHeaderMessage(ImageHeaderStatus status);

// Sets the checksum field of `image` (at least FixedHeaderSize bytes long) to
// zero in place and returns the checksum of its first size mod 65536 bytes.
std::uint16_t ComputeFirmwareImageChecksum(std::span<std::uint8_t> image);

// Checks, in this order, the length, the size word, the checksum and that the
// version and date fields lie inside the image, filling `header` as far as it
// got. Zeroes the checksum field in place. Never reads outside `image`.
ImageHeaderStatus ReadFirmwareImageHeader(std::span<std::uint8_t> image,
                                          TFirmwareImageHeader& header);

// Reads a date text with FirmwareDatePattern into a day count (DateTime.h).
// False when fewer than six numbers are read, a number does not fit an
// unsigned 16-bit value, or they make no valid date and time.
bool DecodeFirmwareDate(const char* text, double& date);
