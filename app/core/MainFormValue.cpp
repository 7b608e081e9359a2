/*
 * Converts the eight window settings between an array and comma-separated text. Parsing hands one
 * position on from number to number and stops at the first misfit, so the values counted as read
 * are an unbroken run from the front.
 */
#include "app/core/MainFormValue.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// White space as the C locale's isspace() sees it.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One "%d" conversion at `pos`; advances `pos` past the number when it fits.
std::optional<int> ReadNumber(const std::string& text, std::size_t& pos) {
  std::size_t at = pos;
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size() || !IsDigit(text[at]))
    return std::nullopt;
  // One more than INT_MAX is allowed while reading, for INT_MIN.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
  std::int64_t magnitude = 0;
  while (at < text.size() && IsDigit(text[at])) {
    magnitude = magnitude * 10 + (text[at] - '0');
    // Checked after each digit, so however long the number is, the 64-bit magnitude stays far from
    // overflowing.
    if (magnitude > limit)
      return std::nullopt;
    ++at;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // 2147483648 passes the limit above but is refused here, while -2147483648 is kept.
  if (value > std::numeric_limits<int>::max())
    return std::nullopt;
  pos = at;
  return static_cast<int>(value);
}

}  // namespace

TMainFormValue ParseMainFormValue(const std::string& text) {
  TMainFormValue result;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < result.Values.size(); ++i) {
    if (i > 0) {
      // For "10, 20 ,30" the blank after 20 is not a comma, so reading ends with Count 2 and the
      // third value still -1.
      if (pos >= text.size() || text[pos] != ',')
        break;
      ++pos;
    }
    const std::optional<int> number = ReadNumber(text, pos);
    if (!number)
      break;
    result.Values[i] = *number;
    result.Count = static_cast<int>(i) + 1;
  }
  return result;
}

std::string FormatMainFormValue(const std::array<int, 8>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0)
      text += ',';
    text += std::to_string(values[i]);
  }
  return text;
}
