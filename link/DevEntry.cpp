// SPDX-License-Identifier: Apache-2.0
#include "link/DevEntry.h"

#include <charconv>
#include <cstring>

#include <QObject>

// Turns a driver's serial text into a device number and sets up and ends a device's entry. The
// number is derived once, at construction, beside the text itself.
std::int32_t SerialTextToNumber(const char* serialText) {
  if (serialText == nullptr) {
    return -1;
  }
  const char* first = serialText;
  const char* last = serialText + std::strlen(serialText);
  // from_chars takes no '+'; a leading plus is still a valid decimal number.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
    ++first;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 10);
  // The whole text must be used up: "12a" stops early and "2147483648" overflows, so both give -1,
  // as does an empty text.
  if (error != std::errc() || end != last || first == last) {
    return -1;
  }
  return value;
}

TDevEntry::TDevEntry(const char* serialText, std::uint16_t deviceCode, DriverKind kind)
    : SerialNumber(SerialTextToNumber(serialText)),
      DeviceCode(deviceCode),
      Kind(kind),
      SerialText(serialText != nullptr ? serialText : "") {}

TDevEntry::~TDevEntry() {
  delete Panel;
}
