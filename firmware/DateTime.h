// SPDX-License-Identifier: Apache-2.0
// Date and time as a day count: whole days since 30-12-1899 plus the time of
// day as a fraction. Before that day the whole part is negative and the time
// is subtracted, so -1.25 is 29-12-1899 06:00.
#pragma once

#include <cstdint>

struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// True for year 1 to 9999, month 1 to 12, day within the month (proleptic
// Gregorian calendar), hour 0 to 23, minute and second 0 to 59, ms 0 to 999.
bool IsValidDateTime(const TDateTimeParts& parts);

// The day count of a valid date and time; false (and `value` untouched) when
// the parts are not valid.
bool TryEncodeDateTime(const TDateTimeParts& parts, double& value);

// The date and time a day count stands for, rounded to the nearest
// millisecond.
TDateTimeParts DecodeDateTime(double value);
