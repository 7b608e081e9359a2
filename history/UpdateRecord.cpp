// SPDX-License-Identifier: Apache-2.0
#include "history/UpdateRecord.h"

#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<TUpdateStop, const char*>, 3> StopTexts{{
    {TUpdateStop::None, ""},
    {TUpdateStop::Close, "close"},
    {TUpdateStop::Unplug, "unplug"},
}};

const QString TimeFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");

}  // namespace

QString UpdateStopText(TUpdateStop stop) {
  for (const auto& [value, text] : StopTexts) {
    if (value == stop) {
      return QString::fromLatin1(text);
    }
  }
  return {};
}

std::optional<TUpdateStop> UpdateStopFromText(const QString& text) {
  for (const auto& [value, name] : StopTexts) {
    if (text == QLatin1String(name)) {
      return value;
    }
  }
  return std::nullopt;
}

QString NewUpdateRecordId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString HistoryTimeText(const QDateTime& time) {
  if (!time.isValid()) {
    return {};
  }
  const QDateTime utc = time.toUTC();
  const QDate date = utc.date();
  const QTime clock = utc.time();
  if (date.year() < 0 || date.year() > 9999) {
    return utc.toString(TimeFormat) + QLatin1Char('Z');
  }
  // Every listed record passes here: the fields by hand, not through the
  // general date formatter.
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(),
                           date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec());
}

namespace {

// The number of `count` decimal digits at `from`; -1 where one is not a
// digit.
int Digits(const QString& text, qsizetype from, qsizetype count) {
  int value = 0;
  for (qsizetype i = from; i < from + count; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') {
      return -1;
    }
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

QDateTime HistoryTimeFromText(const QString& text) {
  // "yyyy-MM-ddTHH:mm:ss.zzzZ", read field by field: every listed record
  // passes here. Date and time apart: read as a local time, a UTC time
  // could fall into a gap of the local clock.
  if (text.size() != 24 || text.at(10) != QLatin1Char('T') || !text.endsWith(QLatin1Char('Z'))) {
    return {};
  }
  constexpr std::pair<qsizetype, char16_t> Separators[] = {
      {4, u'-'}, {7, u'-'}, {13, u':'}, {16, u':'}, {19, u'.'}};
  for (const auto& [at, separator] : Separators) {
    if (text.at(at).unicode() != separator) {
      return {};
    }
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  const int ms = Digits(text, 20, 3);
  if (std::min({year, month, day, hour, minute, second, ms}) < 0 ||
      !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second, ms)) {
    return {};
  }
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}
