// SPDX-License-Identifier: Apache-2.0
// A firmware image, as a file the user names or the program carries:
// one flags byte, then the image. Flags bit 0 sets the size word to the
// image's length (keeping its date bit) and bit 1 sets the right checksum,
// so that mutated images get past those checks to the fields behind them.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareImageFormat.h"
#include "messages/Language.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void PutLittleEndian(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value,
                     std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace layout = FirmwareImageLayout;
  TFuzzInput input(data, size);
  const std::uint8_t flags = input.U8();
  const auto bytes = input.Rest();
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  if (image.size() >= layout::FixedHeaderSize) {
    if (flags & 1) {
      const std::uint32_t dateBit = (image[3] & 0x80) ? layout::DatePresentBit : 0;
      PutLittleEndian(image, layout::SizeWordOffset,
                      static_cast<std::uint32_t>(image.size()) | dateBit, 4);
    }
    if (flags & 2) {
      PutLittleEndian(image, layout::ChecksumOffset, ComputeFirmwareImageChecksum(image), 2);
    }
  }
  const std::vector<std::uint8_t> original = image;

  CurrentLanguage = (flags & 4) ? LanguageRussian : LanguageEnglish;
  TFirmwareVersion version;
  TFirmwareBlockList blocks;
  int errorLines = 0;
  bool loaded = false;
  bool raised = false;
  try {
    loaded = ParseFirmwareImage(image, version, blocks, [&](const std::string& line) {
      FUZZ_CHECK(!line.empty());
      ++errorLines;
    });
  } catch (const EFirmwareBlockTooBig&) {
    raised = true;
  }

  std::vector<std::uint8_t> copy = original;
  TFirmwareImageHeader header;
  const bool headerOk = ReadFirmwareImageHeader(copy, header) == ImageHeaderStatus::Ok;
  FUZZ_CHECK(!loaded || headerOk);
  FUZZ_CHECK(headerOk || errorLines == 1);
  if (raised) {
    FUZZ_CHECK(headerOk && original.size() - header.BodyOffset > MaxFirmwareBlockSize);
  }
  if (loaded) {
    // One block at the start of the first written sector: the body, unchanged.
    FUZZ_CHECK(blocks.size() == 1);
    FUZZ_CHECK(blocks[0]->Address == -1);
    const std::span<const std::uint8_t> body = std::span(original).subspan(header.BodyOffset);
    FUZZ_CHECK(blocks[0]->Size == body.size());
    FUZZ_CHECK(
        std::equal(body.begin(), body.end(), blocks[0]->Data.begin(), blocks[0]->Data.end()));
    FUZZ_CHECK(errorLines <= 1);
    version.FormatVersion();
    version.FormatDate();
  } else {
    FUZZ_CHECK(blocks.empty());
  }
  return 0;
}
