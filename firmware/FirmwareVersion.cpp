// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareVersion.h"

#include <array>
#include <cmath>
#include <cstring>

#include <fmt/printf.h>

#include "firmware/DateTime.h"
#include "firmware/ScanIntegers.h"
#include "messages/Language.h"

namespace {

constexpr char UnknownText[] = "Unknown";
constexpr char UnknownFamily[] = "unk";
constexpr int MsgUnknownDate = 49;
// The system's time separator; ':' wherever this program runs.
constexpr char TimeSeparator = ':';

bool IsBlankOrControl(char c) {
  // The cast keeps bytes of 128 and above, as in UTF-8 text, from comparing as negative and being
  // trimmed where char is signed.
  return static_cast<unsigned char>(c) <= 32;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) {
    ++begin;
  }
  while (end > begin && IsBlankOrControl(text[end - 1])) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

void TFirmwareVersion::Reset() {
  Family.clear();
  Suffix.clear();
  Version = 0;
  Date = 0;
}

bool TFirmwareVersion::Parse(const char* text) {
  // A null text is treated as an empty one, which ends in false below for lack of a family.
  const std::string_view whole = text != nullptr ? std::string_view(text) : std::string_view();
  if (whole == UnknownText) {
    // This path leaves Suffix and Date as they were. FormatVersion recognises the result by its
    // family, not by the version number 1.
    Family = UnknownFamily;
    Version = 1;
    return true;
  }
  const std::size_t dash = whole.find('-');
  // A text without a dash and one that starts with a dash both give an empty family and are
  // refused. Past that check dash is a real position, so dash + 1 is valid.
  Family = std::string(dash == std::string_view::npos ? std::string_view() : whole.substr(0, dash));
  if (Family.empty()) {
    return false;
  }
  const std::string_view rest = whole.substr(dash + 1);

  std::array<std::int64_t, 2> numbers{};
  // Passing data() alone works because rest reaches to the end of text and so shares its
  // terminating zero.
  if (ScanIntegers(rest.data(), "%d.%d", numbers) < 2) {
    return false;
  }
  // Only the low 16 bits are kept, so the product may wrap freely.
  const auto major = static_cast<std::uint32_t>(ScanfIntValue(numbers[0]));
  const auto minor = static_cast<std::uint32_t>(ScanfIntValue(numbers[1]));
  // For "10.71" this is 10 * 100 + 71 = 1071.
  Version = static_cast<std::uint16_t>(major * 100u + minor);

  std::size_t numeric = 0;
  // Skips every leading digit and dot, not just the two numbers read: "10.71;" leaves ";", while
  // "10.71.3b" leaves "b".
  while (numeric < rest.size() &&
         ((rest[numeric] >= '0' && rest[numeric] <= '9') || rest[numeric] == '.')) {
    ++numeric;
  }
  Suffix = Trim(rest.substr(numeric));
  return true;
}

std::string TFirmwareVersion::FormatVersion() const {
  // Tested before the version, since the family alone decides that the text is "Empty".
  if (Family == UnknownFamily) {
    return "Empty";
  }
  if (Version == 0) {
    return "?????";
  }
  // Undoes the packing done by Parse: 1005 gives 10 and 5, printed as "10.05" because the minor
  // part is padded to two digits.
  const unsigned major = Version / 100u;
  const unsigned minor = Version % 100u;
  if (Suffix.empty()) {
    return fmt::sprintf("%s-%d.%02d", Family, major, minor);
  }
  return fmt::sprintf("%s-%d.%02d%s", Family, major, minor, Suffix);
}

std::string TFirmwareVersion::FormatDate() const {
  // Any value strictly between -1 and 1 has a whole part of 0 and counts as no date. A non-finite
  // value is caught first, as it has no calendar date.
  if (!std::isfinite(Date) || std::trunc(Date) == 0) {
    return MessageText(CurrentLanguage, MsgUnknownDate);
  }
  const TDateTimeParts p = DecodeDateTime(Date);
  return fmt::format("{:02}-{:02}-{:04} {:02}{}{:02}{}{:02}", p.Day, p.Month, p.Year, p.Hour,
                     TimeSeparator, p.Minute, TimeSeparator, p.Second);
}
