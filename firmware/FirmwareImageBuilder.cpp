// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareImageBuilder.h"

#include <stdexcept>
#include <string>

#include "firmware/FirmwareImageFormat.h"

namespace Layout = FirmwareImageLayout;

namespace {

// Stores the low 16 bits, low byte first; higher bits are dropped, so text lengths must have gone
// through CheckTextLength before they get here.
void AppendU16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  AppendU16(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Runs before any byte is written, because a length of 65536 would be stored as 0 and the text
// would then be read as whatever follows it.
void CheckTextLength(std::string_view what, std::string_view text) {
  if (text.size() > Layout::MaxTextLength) {
    throw std::length_error(std::string(what) + " is " + std::to_string(text.size()) +
                            " bytes long; an image holds at most " +
                            std::to_string(Layout::MaxTextLength));
  }
}

}  // namespace

std::vector<std::uint8_t> BuildFirmwareImage(std::string_view versionText,
                                             std::optional<std::string_view> dateText,
                                             std::span<const std::uint8_t> body) {
  CheckTextLength("The version text", versionText);
  std::size_t headerSize = Layout::FixedHeaderSize + versionText.size();
  if (dateText) {
    CheckTextLength("The date text", *dateText);
    headerSize += Layout::DateLengthSize + dateText->size();
  }
  // Subtracting on the limit's side avoids an overflow in headerSize + body.size(). headerSize is
  // at most 8 + 65535 + 2 + 65535 = 131080, so the subtraction cannot wrap either.
  if (body.size() > Layout::MaxImageLength - headerSize) {
    throw std::length_error("The image would be longer than " +
                            std::to_string(Layout::MaxImageLength) + " bytes");
  }
  const std::size_t length = headerSize + body.size();

  std::vector<std::uint8_t> image;
  image.reserve(length);
  // The length check above leaves bit 31 free for the date flag. An 11-byte version, a 19-byte
  // date and a 100-byte body make 8 + 11 + 2 + 19 + 100 = 140 bytes, so the word is 0x8000008C and
  // is stored as 8C 00 00 80.
  const auto sizeWord =
      static_cast<std::uint32_t>(length) | (dateText ? Layout::DatePresentBit : 0u);
  for (int shift = 0; shift < 32; shift += 8) {
    image.push_back(static_cast<std::uint8_t>(sizeWord >> shift));
  }
  AppendU16(image, 0);  // checksum, stored last
  AppendText(image, versionText);
  if (dateText) {
    AppendText(image, *dateText);
  }
  image.insert(image.end(), body.begin(), body.end());
  // Has to come after the body is appended, since the sum runs over the header and the body alike.
  StoreFirmwareImageChecksum(image);
  return image;
}

void StoreFirmwareImageChecksum(std::span<std::uint8_t> image) {
  // The computation zeroes the old field first, so the result does not depend on what was stored
  // there and repeated calls give the same value.
  const std::uint16_t checksum = ComputeFirmwareImageChecksum(image);
  image[Layout::ChecksumOffset] = static_cast<std::uint8_t>(checksum);
  image[Layout::ChecksumOffset + 1] = static_cast<std::uint8_t>(checksum >> 8);
}
