// SPDX-License-Identifier: Apache-2.0
// Which lines the log view shows: all of them, all but the "Part N of M"
// lines of updates, or only the lines of one device. The daily log file
// always gets every line; the filter is the view's alone.
#pragma once

#include <QString>
#include <string>

enum class TLogFilterMode { AllLines, WithoutPartLines, OneDevice };

struct TLogFilter {
  TLogFilterMode Mode = TLogFilterMode::AllLines;
  std::string Device;  // OneDevice: the device's name as its log column shows it

  bool ShowsAll() const { return Mode == TLogFilterMode::AllLines; }
  bool operator==(const TLogFilter&) const = default;
};

// The filter as the settings file keeps it: "all", "without-parts" or
// "device:" followed by the device's name.
QString LogFilterSetting(const TLogFilter& filter);
// The filter a settings value names; anything else (empty, unknown, a device
// without a name) shows all lines.
TLogFilter LogFilterFromSetting(const QString& value);

// What the filter's toggle and menus call it, in CurrentLanguage.
QString LogFilterText(const TLogFilter& filter);
