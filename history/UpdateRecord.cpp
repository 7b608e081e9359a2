#include "history/UpdateRecord.h"

#include <QTimeZone>
#include <QUuid>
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
  return time.toUTC().toString(TimeFormat) + QLatin1Char('Z');
}

QDateTime HistoryTimeFromText(const QString& text) {
  // Date and time apart: read as a local time, a UTC time could fall into a
  // gap of the local clock.
  if (text.size() != 24 || text.at(10) != QLatin1Char('T') || !text.endsWith(QLatin1Char('Z'))) {
    return {};
  }
  const QDate date = QDate::fromString(text.first(10), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
  if (!date.isValid() || !time.isValid()) {
    return {};
  }
  return QDateTime(date, time, QTimeZone::utc());
}
