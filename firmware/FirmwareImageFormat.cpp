// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareImageFormat.h"

#include <array>

#include "firmware/Checksum16.h"
#include "firmware/DateTime.h"
#include "firmware/ScanIntegers.h"

namespace Layout = FirmwareImageLayout;

namespace {

constexpr int MsgChecksumError = 33;
constexpr int MsgWrongSize = 34;

// The caller must have checked that offset + 1 lies inside the span; nothing is checked here. The
// same holds for the other two readers.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Copies exactly length bytes, so zero bytes inside the text are kept and no terminator is needed.
std::string TextAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(begin, length);
}

}  // namespace

int ImageHeaderMessage(ImageHeaderStatus status) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a status is added.
  switch (status) {
    case ImageHeaderStatus::Ok:
      return -1;
    case ImageHeaderStatus::ChecksumMismatch:
      return MsgChecksumError;
    case ImageHeaderStatus::TooShort:
    case ImageHeaderStatus::SizeMismatch:
    case ImageHeaderStatus::VersionOverrun:
    case ImageHeaderStatus::DateOverrun:
      break;
  }
  return MsgWrongSize;
}

std::uint16_t ComputeFirmwareImageChecksum(std::span<std::uint8_t> image) {
  // The field lies inside the summed range, so builder and reader must both clear it to get the
  // same result.
  image[Layout::ChecksumOffset] = 0;
  image[Layout::ChecksumOffset + 1] = 0;
  // The count is 16 bits wide: only the first size mod 65536 bytes count.
  return Checksum16(image.data(), static_cast<std::uint16_t>(image.size()));
}

ImageHeaderStatus ReadFirmwareImageHeader(std::span<std::uint8_t> image,
                                          TFirmwareImageHeader& header) {
  const std::size_t size = image.size();
  if (size < Layout::FixedHeaderSize) {
    return ImageHeaderStatus::TooShort;
  }
  header.SizeWord = ReadU32(image, Layout::SizeWordOffset);
  header.Length = header.SizeWord & Layout::LengthMask;
  header.DatePresent = (header.SizeWord & Layout::DatePresentBit) != 0;
  // From here on size is both the real and the declared length, so the later bounds checks need
  // only one of them.
  if (header.Length != size) {
    return ImageHeaderStatus::SizeMismatch;
  }

  // Must be read before the computation below, which overwrites the field with zero. For the same
  // reason a second call on the same buffer finds 0 as the stored checksum.
  header.StoredChecksum = ReadU16(image, Layout::ChecksumOffset);
  // The cast takes the size modulo 65536: an image of 70000 bytes has 4464 bytes summed.
  header.ChecksummedBytes = static_cast<std::uint16_t>(size);
  header.ComputedChecksum = ComputeFirmwareImageChecksum(image);
  if (header.ComputedChecksum != header.StoredChecksum) {
    return ImageHeaderStatus::ChecksumMismatch;
  }

  const std::size_t versionLength = ReadU16(image, Layout::VersionLengthOffset);
  std::size_t offset = Layout::VersionTextOffset;
  // offset is 8 and size is at least 8, so the subtraction cannot wrap. The checks below keep
  // offset at or below size in the same way.
  if (versionLength > size - offset) {
    return ImageHeaderStatus::VersionOverrun;
  }
  header.VersionText = TextAt(image, offset, versionLength);
  offset += versionLength;

  if (header.DatePresent) {
    // The length field itself must fit before it is read; its value is checked separately
    // afterwards.
    if (Layout::DateLengthSize > size - offset) {
      return ImageHeaderStatus::DateOverrun;
    }
    const std::size_t dateLength = ReadU16(image, offset);
    offset += Layout::DateLengthSize;
    if (dateLength > size - offset) {
      return ImageHeaderStatus::DateOverrun;
    }
    header.DateText = TextAt(image, offset, dateLength);
    offset += dateLength;
  }
  // With an 11-byte version the date length sits at 19, a 19-byte date text starts at 21 and the
  // body at 40. The offset may equal size, which means an empty body.
  header.BodyOffset = offset;
  return ImageHeaderStatus::Ok;
}

bool DecodeFirmwareDate(const char* text, double& date) {
  std::array<std::int64_t, 6> values{};
  // Text after the sixth number is ignored, because scanning ends with the pattern.
  if (ScanIntegers(text, FirmwareDatePattern, values) < static_cast<int>(values.size())) {
    return false;
  }
  // Each value is an unsigned 16-bit number; one that does not fit is refused
  // rather than cut to its low bits, which would turn it into another date.
  for (const std::int64_t value : values) {
    if (value < 0 || value > 0xFFFF) {
      return false;
    }
  }
  TDateTimeParts parts;
  parts.Day = static_cast<int>(values[0]);
  parts.Month = static_cast<int>(values[1]);
  parts.Year = static_cast<int>(values[2]);
  parts.Hour = static_cast<int>(values[3]);
  parts.Minute = static_cast<int>(values[4]);
  parts.Second = static_cast<int>(values[5]);
  parts.Millisecond = 0;
  // Calendar rules are applied here, so 31.02.2020 passes the range check above and is still
  // refused.
  return TryEncodeDateTime(parts, date);
}
