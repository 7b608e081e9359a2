// SPDX-License-Identifier: Apache-2.0
#include "core/MainFormValue.h"

#include <cstdint>

#include "firmware/ScanIntegers.h"

namespace {

// Turns the settings text into eight ints and back; parsing keeps the leading numbers that fit the
// pattern and counts them.
constexpr const char* MainFormPattern = "%d,%d,%d,%d,%d,%d,%d,%d";

}  // namespace

TMainFormValue ParseMainFormValue(const std::string& text) {
  std::array<std::int64_t, 8> numbers{};
  TMainFormValue result;
  result.Count = ScanIntegers(text.c_str(), MainFormPattern, numbers);
  // Only the first Count slots are copied: "10,20" sets two values and the other six keep their
  // -1.
  for (int i = 0; i < result.Count; ++i) {
    result.Values[static_cast<std::size_t>(i)] =
        ScanfIntValue(numbers[static_cast<std::size_t>(i)]);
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
