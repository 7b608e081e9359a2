// SPDX-License-Identifier: Apache-2.0
#include "app/LogFilter.h"

#include "app/WindowMessages.h"
#include "messages/Language.h"

namespace {

// Turns a log filter into its settings value and back, and into the caption shown for it. Reading
// never compares with "all": that value, like an unknown one, falls through to the default filter.
const QString AllSetting = QStringLiteral("all");
const QString WithoutPartsSetting = QStringLiteral("without-parts");
const QString DevicePrefix = QStringLiteral("device:");

}  // namespace

QString LogFilterSetting(const TLogFilter& filter) {
  switch (filter.Mode) {
    case TLogFilterMode::WithoutPartLines:
      return WithoutPartsSetting;
    case TLogFilterMode::OneDevice:
      return DevicePrefix + QString::fromStdString(filter.Device);
    case TLogFilterMode::AllLines:
      break;
  }
  return AllSetting;
}

TLogFilter LogFilterFromSetting(const QString& value) {
  if (value.compare(WithoutPartsSetting, Qt::CaseInsensitive) == 0) {
    return {TLogFilterMode::WithoutPartLines, {}};
  }
  // The size check keeps a bare "device:" from becoming a filter with an empty name. "DEVICE:Ab"
  // gives the device "Ab": the prefix matches in any case, the name keeps its own.
  if (value.startsWith(DevicePrefix, Qt::CaseInsensitive) && value.size() > DevicePrefix.size()) {
    return {TLogFilterMode::OneDevice, value.mid(DevicePrefix.size()).toStdString()};
  }
  return {};
}

QString LogFilterText(const TLogFilter& filter) {
  switch (filter.Mode) {
    case TLogFilterMode::WithoutPartLines:
      return QString::fromUtf8(MessageText(CurrentLanguage, msgLogWithoutPartLines));
    case TLogFilterMode::OneDevice:
      return QString::fromStdString(FormatMessage(msgLogOnlyDevice, filter.Device));
    case TLogFilterMode::AllLines:
      break;
  }
  return QString::fromUtf8(MessageText(CurrentLanguage, msgLogAllLines));
}
