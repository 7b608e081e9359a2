// SPDX-License-Identifier: Apache-2.0
#include "firmware/DateTime.h"

#include <cmath>

namespace {

// Encoding divides by this and decoding multiplies by it, so both sides agree on what a fraction
// of a day means.
constexpr std::int64_t MsPerDay = 86'400'000;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days is indexed by month - 1, so month must be 1 to 12. IsValidDateTime tests the month first
// and relies on && to skip this call otherwise.
int DaysInMonth(int year, int month) {
  constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. January and February therefore
  // belong to the year before.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so yoe stays within 0
  // to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 2000-03-01 era is 5 and doe is 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365, so that the last day of a leap year
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr std::int64_t EpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsValidDateTime(const TDateTimeParts& p) {
  return p.Year >= 1 && p.Year <= 9999 && p.Month >= 1 && p.Month <= 12 && p.Day >= 1 &&
         p.Day <= DaysInMonth(p.Year, p.Month) && p.Hour >= 0 && p.Hour <= 23 && p.Minute >= 0 &&
         p.Minute <= 59 && p.Second >= 0 && p.Second <= 59 && p.Millisecond >= 0 &&
         p.Millisecond <= 999;
}

bool TryEncodeDateTime(const TDateTimeParts& p, double& value) {
  if (!IsValidDateTime(p)) {
    return false;
  }
  const auto days = static_cast<double>(
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
      EpochDays);
  // The largest time, 23:59:59.999, is 86399999 ms, so the int arithmetic cannot overflow.
  const double time =
      static_cast<double>(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond) /
      static_cast<double>(MsPerDay);
  value = days >= 0 ? days + time : days - time;
  return true;
}

TDateTimeParts DecodeDateTime(double value) {
  TDateTimeParts parts;
  // The bound also keeps the conversion to an integer and the resulting year within their types.
  if (!std::isfinite(value) || std::fabs(value) > 1e9) {
    return parts;  // far outside any calendar date: the epoch
  }
  const double whole = std::trunc(value);
  auto days = static_cast<std::int64_t>(whole);
  // The fraction's sign is dropped because time runs forward on both sides of the epoch. For -1.25
  // whole is -1 and 0.25 gives 21600000 ms, 06:00; -0.5 and 0.5 both give noon on the epoch day.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MsPerDay));
  if (ms >= MsPerDay) {  // rounded up to the next midnight
    ms -= MsPerDay;
    ++days;
  }
  CivilFromDays(days + EpochDays, parts.Year, parts.Month, parts.Day);
  parts.Millisecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Minute = static_cast<int>(ms / 60'000 % 60);
  parts.Hour = static_cast<int>(ms / 3'600'000);
  return parts;
}
