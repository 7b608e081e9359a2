// SPDX-License-Identifier: Apache-2.0
#include "firmware/ScanIntegers.h"

#include <limits>

namespace {

// The C locale's white space, as isspace() sees it.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void SkipSpace(const char*& p) {
  // The terminating zero is not white space, so the loop cannot run past the end of the text.
  while (IsSpace(*p)) {
    ++p;
  }
}

// One "%d": false when no digit follows the white space and optional sign.
bool ScanDecimal(const char*& p, std::int64_t& value) {
  SkipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) {
    return false;
  }
  // Accumulate towards the sign so that the most negative value fits.
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  std::int64_t result = 0;
  bool saturated = false;
  for (; IsDigit(*p); ++p) {
    const int digit = *p - '0';
    // The remaining digits are still consumed after saturation, so that the next pattern item is
    // matched behind the number and not in its middle.
    if (saturated) {
      continue;
    }
    if (negative) {
      // Tests before multiplying, so the arithmetic never overflows. With result at
      // -922337203685477580 a digit of 8 still fits and gives exactly Min, while 9 saturates.
      if (result < (Min + digit) / 10) {
        saturated = true;
        result = Min;
        continue;
      }
      result = result * 10 - digit;
    } else {
      if (result > (Max - digit) / 10) {
        saturated = true;
        result = Max;
        continue;
      }
      result = result * 10 + digit;
    }
  }
  value = result;
  return true;
}

}  // namespace

int ScanIntegers(const char* text, std::string_view pattern, std::span<std::int64_t> values) {
  if (text == nullptr) {
    return 0;
  }
  const char* p = text;
  int count = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char directive = pattern[i];
    // A '%' that is not followed by 'd' falls through and is matched as a literal character.
    if (directive == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      ++i;
      // The capacity test must come first, because values[count] is out of range once the span is
      // full.
      if (static_cast<std::size_t>(count) >= values.size() || !ScanDecimal(p, values[count])) {
        break;
      }
      ++count;
    } else if (IsSpace(directive)) {
      SkipSpace(p);
    } else {
      // At the end of the text *p is zero, which differs from an ordinary literal, so scanning
      // stops there.
      if (*p != directive) {
        break;
      }
      ++p;
    }
  }
  return count;
}

std::int32_t ScanfIntValue(std::int64_t value) {
  // 4294967297 becomes 1. The saturated maximum has all low 32 bits set and becomes -1, the
  // saturated minimum becomes 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
