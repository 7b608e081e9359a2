// SPDX-License-Identifier: Apache-2.0
// A version text as a device reports it or an image carries it, and an
// image's date text: one selector byte, then the text (a zero byte ends it,
// as it ends the C text the program reads).
#include <cmath>
#include <cstdint>
#include <string>

#include "firmware/FirmwareImageFormat.h"
#include "firmware/FirmwareVersion.h"
#include "messages/Language.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

void CheckVersion(const std::string& text) {
  TFirmwareVersion version;
  version.Suffix = "before";
  version.Version = 1234;
  if (version.Parse(text.c_str())) {
    if (version.Family != "unk") {
      FUZZ_CHECK(!version.Family.empty());
      FUZZ_CHECK(version.Family.find('-') == std::string::npos);
    }
    if (!version.Suffix.empty()) {
      FUZZ_CHECK(!IsBlankOrControl(version.Suffix.front()));
      FUZZ_CHECK(!IsBlankOrControl(version.Suffix.back()));
    }
  } else {
    // Parse's documented mixture: the numbers are left as they were.
    FUZZ_CHECK(version.Version == 1234);
    FUZZ_CHECK(version.Suffix == "before");
  }
  FUZZ_CHECK(!version.FormatVersion().empty());
}

void CheckDate(const std::string& text) {
  double date = 0;
  if (DecodeFirmwareDate(text.c_str(), date)) {
    FUZZ_CHECK(std::isfinite(date));
    TFirmwareVersion version;
    version.Date = date;
    // "DD-MM-YYYY HH:NN:SS", or "unknown" for day 0 (30 December 1899).
    FUZZ_CHECK(version.FormatDate().size() >= 7);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t selector = input.U8();
  const auto bytes = input.Rest();
  const std::string text(bytes.begin(), bytes.end());
  CurrentLanguage = LanguageEnglish;
  if (selector & 1) {
    CheckDate(text);
  } else {
    CheckVersion(text);
  }
  return 0;
}
