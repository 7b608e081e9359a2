// SPDX-License-Identifier: Apache-2.0
// The two-language message catalogue. Every user-visible text of the program
// comes from here, looked up in the user's language when it is needed.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/printf.h>

// Tone of a log line or of a panel's status label.
enum LogTone : std::uint8_t { ltNormal = 0, ltError = 1, ltSuccess = 2 };

inline constexpr int MessageCount = 215;
inline constexpr int LanguageRussian = 0;
inline constexpr int LanguageEnglish = 1;

// 0 Russian, 1 English. Set once from the settings before any worker thread
// starts; only read afterwards.
extern int CurrentLanguage;

// Fills the table; returns true. Lookups before the first fill still answer.
bool FillMessageCatalogue();

// The text of message `index` in `language` (UTF-8), or the defined answers
// for a language or an index outside the table.
const char* MessageText(int language, int index);

// printf-style formatting of a catalogue format. Type-safe: an argument that
// does not fit its conversion throws fmt::format_error instead of crashing.
template <class... Args>
std::string FormatText(const char* format, const Args&... args) {
  return fmt::sprintf(format, args...);
}

// The device column that starts every log line, in CurrentLanguage: message 3
// with the device number, or message 4 for no device (0).
std::string LogDeviceColumn(std::int32_t deviceNumber);

// Message `index` in CurrentLanguage, formatted with `args`.
template <class... Args>
std::string FormatMessage(int index, const Args&... args) {
  return fmt::sprintf(MessageText(CurrentLanguage, index), args...);
}

inline std::string LogDeviceColumn(std::int32_t deviceNumber) {
  return deviceNumber != 0 ? FormatMessage(3, deviceNumber) : FormatMessage(4);
}
