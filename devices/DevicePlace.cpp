// SPDX-License-Identifier: Apache-2.0
#include "devices/DevicePlace.h"

namespace {

bool IsHexDigit(QChar c) {
  return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

// The digits of the number that starts at `at` (decimal, or hex after "0x")
// without leading zeros; `at` moves past it. Digits are compared as text, so
// no number is too long.
QStringView ReadNumber(const QString& text, qsizetype& at) {
  const bool hex = at + 2 < text.size() && text[at] == QLatin1Char('0') &&
                   text[at + 1].toLower() == QLatin1Char('x') && IsHexDigit(text[at + 2]);
  if (hex) {
    at += 2;
  }
  const qsizetype start = at;
  while (at < text.size() && (hex ? IsHexDigit(text[at]) : text[at].isDigit())) {
    ++at;
  }
  qsizetype first = start;
  while (first + 1 < at && text[first] == QLatin1Char('0')) {
    ++first;
  }
  return QStringView(text).mid(first, at - first);
}

int Sign(qsizetype value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Two numbers of the same base: the longer is the larger, digits decide
// between equal lengths.
int CompareNumbers(QStringView a, QStringView b) {
  if (a.size() != b.size()) {
    return Sign(a.size() - b.size());
  }
  return Sign(a.compare(b, Qt::CaseInsensitive));
}

}  // namespace

int ComparePortTexts(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      const QStringView left = ReadNumber(a, i);
      const QStringView right = ReadNumber(b, j);
      if (const int order = CompareNumbers(left, right); order != 0) {
        return order;
      }
      continue;
    }
    const QChar left = a[i].toCaseFolded();
    const QChar right = b[j].toCaseFolded();
    if (left != right) {
      return left < right ? -1 : 1;
    }
    ++i;
    ++j;
  }
  return Sign((a.size() - i) - (b.size() - j));
}

bool PlacedBefore(const TDevicePlace& a, const TDevicePlace& b) {
  // Empty texts go last: a fixture's slots lead, in their order.
  auto compareKnownFirst = [](const QString& left, const QString& right) {
    if (left.isEmpty() != right.isEmpty()) {
      return left.isEmpty() ? 1 : -1;
    }
    return ComparePortTexts(left, right);
  };
  if (const int byName = compareKnownFirst(a.PortName, b.PortName); byName != 0) {
    return byName < 0;
  }
  if (const int byPort = compareKnownFirst(a.Port, b.Port); byPort != 0) {
    return byPort < 0;
  }
  return a.FirstSeen < b.FirstSeen;
}
