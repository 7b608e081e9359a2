// SPDX-License-Identifier: Apache-2.0
#include "firmware/DateTime.h"

#include <gtest/gtest.h>

namespace {

// Tests the conversion between calendar parts and a count of days whose zero is midnight on 30
// December 1899. Two tables feed the encoder: valid parts with their day count, and invalid parts
// that must be refused without touching the output. The later tests use encoder and decoder
// together, so that parts or a day count must come back as they went in. They also pin down how
// days before the epoch carry their time and what happens when rounding reaches midnight.
struct TEncodeCase {
  TDateTimeParts Parts;
  double Expected;
};

class DateTimeEncode : public testing::TestWithParam<TEncodeCase> {};

TEST_P(DateTimeEncode, CountsDaysFrom30December1899) {
  const TEncodeCase& c = GetParam();
  // No row expects 12345, so an encoder that returned true without storing a result would fail
  // here.
  double value = 12345;
  ASSERT_TRUE(TryEncodeDateTime(c.Parts, value));
  EXPECT_DOUBLE_EQ(value, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    DateTime, DateTimeEncode,
    testing::Values(TEncodeCase{{1899, 12, 30, 0, 0, 0, 0}, 0.0},
                    TEncodeCase{{1899, 12, 30, 18, 0, 0, 0}, 0.75},
                    TEncodeCase{{1899, 12, 31, 0, 0, 0, 0}, 1.0},
                    TEncodeCase{{1900, 1, 1, 0, 0, 0, 0}, 2.0},
                    TEncodeCase{{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // 1900 is no leap year
                    // Before the epoch the time is subtracted from the day.
                    TEncodeCase{{1899, 12, 29, 6, 0, 0, 0}, -1.25},
                    TEncodeCase{{2019, 4, 8, 15, 26, 20, 0}, 43563.0 + 55580.0 / 86400.0},
                    TEncodeCase{{2000, 2, 29, 12, 0, 0, 0}, 36585.5},
                    TEncodeCase{{1, 1, 1, 0, 0, 0, 0}, -693593.0},
                    TEncodeCase{{9999, 12, 31, 0, 0, 0, 0}, 2958465.0}));

class DateTimeInvalid : public testing::TestWithParam<TDateTimeParts> {};

TEST_P(DateTimeInvalid, IsRefusedAndLeavesTheValue) {
  double value = 7.5;
  EXPECT_FALSE(IsValidDateTime(GetParam()));
  EXPECT_FALSE(TryEncodeDateTime(GetParam(), value));
  EXPECT_EQ(value, 7.5);
}

// Each row breaks one rule and is otherwise valid, so no row can pass because of a second fault.
INSTANTIATE_TEST_SUITE_P(
    DateTime, DateTimeInvalid,
    testing::Values(
        TDateTimeParts{2019, 2, 29, 0, 0, 0, 0}, TDateTimeParts{1900, 2, 29, 0, 0, 0, 0},
        TDateTimeParts{2019, 2, 31, 0, 0, 0, 0}, TDateTimeParts{2019, 4, 31, 0, 0, 0, 0},
        TDateTimeParts{2019, 0, 8, 0, 0, 0, 0}, TDateTimeParts{2019, 13, 8, 0, 0, 0, 0},
        TDateTimeParts{2019, 4, 0, 0, 0, 0, 0}, TDateTimeParts{0, 4, 8, 0, 0, 0, 0},
        TDateTimeParts{10000, 4, 8, 0, 0, 0, 0}, TDateTimeParts{2019, 4, 8, 24, 0, 0, 0},
        TDateTimeParts{2019, 4, 8, 0, 60, 0, 0}, TDateTimeParts{2019, 4, 8, 0, 0, 60, 0},
        TDateTimeParts{2019, 4, 8, -1, 0, 0, 0}));

TEST(DateTime, LeapDaysAreValid) {
  EXPECT_TRUE(IsValidDateTime({2020, 2, 29, 0, 0, 0, 0}));
  // 2000 is a leap year because 400 divides it, while the table above refuses 29 February 1900.
  EXPECT_TRUE(IsValidDateTime({2000, 2, 29, 23, 59, 59, 999}));
}

void ExpectParts(const TDateTimeParts& a, const TDateTimeParts& b) {
  EXPECT_EQ(a.Year, b.Year);
  EXPECT_EQ(a.Month, b.Month);
  EXPECT_EQ(a.Day, b.Day);
  EXPECT_EQ(a.Hour, b.Hour);
  EXPECT_EQ(a.Minute, b.Minute);
  EXPECT_EQ(a.Second, b.Second);
  EXPECT_EQ(a.Millisecond, b.Millisecond);
}

TEST(DateTime, EverySecondOfADayDecodesToItself) {
  // Decoding must round, not truncate: n/86400 is rarely exact in binary.
  for (const TDateTimeParts day : {TDateTimeParts{2019, 4, 8}, TDateTimeParts{1899, 12, 29},
                                   TDateTimeParts{1, 1, 1}, TDateTimeParts{9999, 12, 31}}) {
    for (int second = 0; second < 86400; ++second) {
      TDateTimeParts parts = day;
      // Second 3725, for example, becomes 01:02:05.
      parts.Hour = second / 3600;
      parts.Minute = second / 60 % 60;
      parts.Second = second % 60;
      parts.Millisecond = 0;
      double value = 0;
      ASSERT_TRUE(TryEncodeDateTime(parts, value));
      const TDateTimeParts decoded = DecodeDateTime(value);
      // This plain comparison runs for every second; only on a mismatch does ExpectParts name the
      // wrong fields, and FAIL then ends the test instead of repeating the report.
      if (decoded.Second != parts.Second || decoded.Minute != parts.Minute ||
          decoded.Hour != parts.Hour || decoded.Day != parts.Day) {
        ExpectParts(decoded, parts);
        FAIL() << "at second " << second << " of " << day.Year;
      }
    }
  }
}

TEST(DateTime, DaysAcrossTheCalendarRoundTrip) {
  // The range runs from 1 January of year 1 towards 31 December 9999 and ends at 2958457, the last
  // step of 97 that fits. Whole days are exact in a double, so plain equality holds.
  for (int days = -693593; days <= 2958465; days += 97) {
    const TDateTimeParts parts = DecodeDateTime(days);
    double value = 0;
    ASSERT_TRUE(TryEncodeDateTime(parts, value)) << days;
    ASSERT_EQ(value, days);
  }
}

TEST(DateTime, DecodesNegativeDaysWithTheTimeForward) {
  // The whole part selects the day and the fraction counts forward from its midnight: -1.25 is day
  // -1 plus a quarter day, 06:00. So -0.5 means noon on day 0, just as 0.5 would.
  ExpectParts(DecodeDateTime(-1.25), {1899, 12, 29, 6, 0, 0, 0});
  ExpectParts(DecodeDateTime(-0.5), {1899, 12, 30, 12, 0, 0, 0});
}

TEST(DateTime, RoundingUpToMidnightMovesToTheNextDay) {
  // The fraction is about 9 microseconds short of midnight, so the time rounds up to 24:00 and
  // must carry into the day. Below zero the carry also goes forward: day -1 becomes day 0.
  ExpectParts(DecodeDateTime(1.9999999999), {1900, 1, 1, 0, 0, 0, 0});
  ExpectParts(DecodeDateTime(-1.9999999999), {1899, 12, 30, 0, 0, 0, 0});
}

}  // namespace
