// SPDX-License-Identifier: Apache-2.0
// The version of a firmware or a bootloader: family tag, version number,
// suffix and, for firmware images, the compilation date.
#pragma once

#include <cstdint>
#include <string>

struct TFirmwareVersion {
  // Part of the version text before its first "-"; "unk" for "Unknown".
  std::string Family;
  // What follows the numeric part, trimmed of white space and control codes.
  std::string Suffix;
  // Compilation date as a day count (see DateTime.h); 0 means no date.
  double Date = 0;
  // major * 100 + minor; 0 means no version.
  std::uint16_t Version = 0;

  void Reset();

  // Fills the record from a zero-terminated version text such as
  // "NXSV-10.71;". True when the text was understood. On false the record
  // holds a mixture: Family is already replaced, Version and Suffix keep
  // their earlier values. Numbers too large for "%d" are taken as glibc's
  // scanf stores them (the low 32 bits of the value saturated to 64 bits).
  bool Parse(const char* text);

  // "NXSV-10.71;", "Empty" for the family "unk", "?????" without a version.
  // The bytes of Family and Suffix are passed through unchanged (UTF-8 when
  // the source text was).
  std::string FormatVersion() const;

  // "DD-MM-YYYY HH:NN:SS", or message 49 ("unknown") in CurrentLanguage when
  // no date is set (a Date whose whole day count is 0).
  std::string FormatDate() const;
};
