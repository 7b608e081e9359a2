// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareVersion.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "firmware/DateTime.h"
#include "messages/Language.h"

namespace {

// A record holding earlier values, so that "unchanged" can be seen.
TFirmwareVersion Earlier() {
  TFirmwareVersion v;
  v.Family = "OLD";
  v.Suffix = "earlier";
  v.Version = 4242;
  v.Date = 43563.5;
  return v;
}

// One version text with what Parse should return and store. The optional fields tell "left as it
// was" apart from a value that was stored, such as an empty suffix.
struct TParseCase {
  const char* Text;
  bool Result;
  std::string Family;
  std::optional<std::uint16_t> Version;  // nullopt: unchanged
  std::optional<std::string> Suffix;     // nullopt: unchanged
  std::string Printed;                   // FormatVersion after parsing into a reset record
};

class FirmwareVersionParse : public testing::TestWithParam<TParseCase> {};

TEST_P(FirmwareVersionParse, FillsTheRecordOrLeavesTheMixture) {
  const TParseCase& c = GetParam();
  TFirmwareVersion v = Earlier();
  EXPECT_EQ(v.Parse(c.Text), c.Result);
  EXPECT_EQ(v.Family, c.Family);
  // Where a row gives no value, the one set by Earlier must still be there.
  EXPECT_EQ(v.Version, c.Version.value_or(4242));
  EXPECT_EQ(v.Suffix, c.Suffix.value_or("earlier"));
  EXPECT_EQ(v.Date, 43563.5) << "Parse never touches the date";

  // Printing uses a new record, because the leftovers from Earlier would show in the text after a
  // failed parse.
  TFirmwareVersion fresh;
  fresh.Parse(c.Text);
  EXPECT_EQ(fresh.FormatVersion(), c.Printed);
}

// std::nullopt converts to both optional types, so one name serves the Version and Suffix columns.
const auto Unchanged = std::nullopt;

// The number is first * 100 + second: 10.71 gives 1071, 10.7 gives 1007 and prints as 10.07, and
// 10.123 gives 1123 and prints as 11.23. In these rows the suffix is what follows the run of
// digits and dots after the dash, trimmed. The numbers are read more loosely, so "+1.+2" counts as
// 102 and also stays whole as the suffix. In the overflow rows, --1.5 gives -95, kept as 65441,
// and 65437 is -99, so the longest number there counts as -1.
INSTANTIATE_TEST_SUITE_P(
    FirmwareVersion, FirmwareVersionParse,
    testing::Values(
        TParseCase{"NXSV-10.71;", true, "NXSV", 1071, ";", "NXSV-10.71;"},
        TParseCase{"NXSV-10.7", true, "NXSV", 1007, "", "NXSV-10.07"},
        TParseCase{"NXSV-2.05 beta", true, "NXSV", 205, "beta", "NXSV-2.05beta"},
        TParseCase{"NXSV-10.123", true, "NXSV", 1123, "", "NXSV-11.23"},
        TParseCase{"Unknown", true, "unk", 1, Unchanged, "Empty"},
        TParseCase{"unknown", false, "", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-10", false, "NXSV", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-", false, "NXSV", Unchanged, Unchanged, "?????"},
        TParseCase{"-10.71", false, "", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-0.00", true, "NXSV", 0, "", "?????"},
        // Beyond the table: the family that reads as "Empty", and the scanf rules.
        TParseCase{"unk-x", false, "unk", Unchanged, Unchanged, "Empty"},
        TParseCase{"Unknown ", false, "", Unchanged, Unchanged, "?????"},
        TParseCase{"", false, "", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-10 .71", false, "NXSV", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-10. 71", true, "NXSV", 1071, "71", "NXSV-10.7171"},
        TParseCase{"NXSV- 10.71", true, "NXSV", 1071, "10.71", "NXSV-10.7110.71"},
        TParseCase{"NXSV-10.71-rc1", true, "NXSV", 1071, "-rc1", "NXSV-10.71-rc1"},
        TParseCase{"NX-SV-1.2", false, "NX", Unchanged, Unchanged, "?????"},
        TParseCase{"NXSV-+1.+2", true, "NXSV", 102, "+1.+2", "NXSV-1.02+1.+2"},
        // Signs and overflow: the low 16 bits of first * 100 + second.
        TParseCase{"NXSV--1.5", true, "NXSV", 65441, "-1.5", "NXSV-654.41-1.5"},
        TParseCase{"NXSV-655.36", true, "NXSV", 0, "", "?????"},
        TParseCase{"NXSV-655.37", true, "NXSV", 1, "", "NXSV-0.01"},
        TParseCase{"NXSV-99999999999999999999.1", true, "NXSV", 65437, "", "NXSV-654.37"},
        TParseCase{"NXSV-4294967296.5", true, "NXSV", 5, "", "NXSV-0.05"},
        // Trimming: white space and control codes at both ends only.
        TParseCase{"NXSV-1.2\t beta 2\x01\r\n", true, "NXSV", 102, "beta 2", "NXSV-1.02beta 2"},
        TParseCase{"NXSV-1.2 \xC3\xA9", true, "NXSV", 102, "\xC3\xA9", "NXSV-1.02\xC3\xA9"}),
    [](const testing::TestParamInfo<TParseCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the index stands
      // in for the text.
      return "Case" + std::to_string(info.index);
    });

TEST(FirmwareVersion, NewSuffixReplacesTheOldOne) {
  TFirmwareVersion v;
  ASSERT_TRUE(v.Parse("NXSV-10.71;"));
  // A text without a suffix must store an empty one, or the ";" of the first version would stay
  // behind.
  ASSERT_TRUE(v.Parse("NXSV-10.80"));
  EXPECT_EQ(v.Suffix, "");
  EXPECT_EQ(v.FormatVersion(), "NXSV-10.80");
}

TEST(FirmwareVersion, NullTextIsRefused) {
  TFirmwareVersion v = Earlier();
  EXPECT_FALSE(v.Parse(nullptr));
  // Null is refused like other bad text: Family is emptied and the number stays.
  EXPECT_EQ(v.Family, "");
  EXPECT_EQ(v.Version, 4242);
}

TEST(FirmwareVersion, EmptyFamilyWithVersionPrints) {
  TFirmwareVersion v;
  ASSERT_TRUE(v.Parse("NXSV-10.71"));
  v.Parse("-1.2");
  EXPECT_EQ(v.FormatVersion(), "-10.71");
}

TEST(FirmwareVersion, ResetClearsEverything) {
  TFirmwareVersion v = Earlier();
  v.Reset();
  EXPECT_EQ(v.Family, "");
  EXPECT_EQ(v.Suffix, "");
  EXPECT_EQ(v.Version, 0);
  EXPECT_EQ(v.Date, 0);
}

// Takes the day first, as the dates are printed, and reorders the fields for TDateTimeParts. A
// date that cannot be encoded fails the test but still returns 0.
double Encode(int day, int month, int year, int hour, int minute, int second) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second, 0}, value));
  return value;
}

class FirmwareVersionDate : public testing::Test {
 protected:
  void SetUp() override { Saved = CurrentLanguage; }
  // Runs even when an assertion ends the test early, so a changed language does not leak into
  // later tests.
  void TearDown() override { CurrentLanguage = Saved; }

  static std::string Printed(double date) {
    TFirmwareVersion v;
    v.Date = date;
    return v.FormatDate();
  }

  int Saved = 0;
};

TEST_F(FirmwareVersionDate, NoDateIsUnknownInTheCurrentLanguage) {
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    CurrentLanguage = language;
    const std::string unknown = MessageText(language, 49);
    EXPECT_EQ(Printed(0), unknown);
    EXPECT_EQ(Printed(Encode(30, 12, 1899, 18, 0, 0)), unknown) << "a time on 30-12-1899";
    EXPECT_EQ(Printed(Encode(30, 12, 1899, 23, 59, 59)), unknown);
    // What counts is the whole part of the date: 18:00 on 30-12-1899 is 0.75 and -0.5 also
    // truncates to 0, so both read as no date.
    EXPECT_EQ(Printed(-0.5), unknown) << "the whole day count is still 0";
  }
  CurrentLanguage = LanguageEnglish;
  EXPECT_EQ(Printed(0), "unknown");
}

TEST_F(FirmwareVersionDate, PrintsDayFirstWithTwoDigitFields) {
  EXPECT_EQ(Printed(Encode(8, 4, 2019, 15, 26, 20)), "08-04-2019 15:26:20");
  EXPECT_EQ(Printed(Encode(31, 12, 1899, 0, 0, 0)), "31-12-1899 00:00:00");
  // This date is -1.25. Negative dates print normally, because their whole part is not 0.
  EXPECT_EQ(Printed(Encode(29, 12, 1899, 6, 0, 0)), "29-12-1899 06:00:00");
  EXPECT_EQ(Printed(Encode(1, 1, 1, 0, 0, 1)), "01-01-0001 00:00:01");
  EXPECT_EQ(Printed(Encode(31, 12, 9999, 23, 59, 59)), "31-12-9999 23:59:59");
}

TEST_F(FirmwareVersionDate, EverySecondOfTheDayPrintsExactly) {
  for (int second = 0; second < 86400; ++second) {
    const int h = second / 3600;
    const int m = second / 60 % 60;
    const int s = second % 60;
    char expected[32];
    std::snprintf(expected, sizeof expected, "08-04-2019 %02d:%02d:%02d", h, m, s);
    const std::string printed = Printed(Encode(8, 4, 2019, h, m, s));
    // Compared by hand so that the first wrong second ends the test with one report.
    if (printed != expected) {
      FAIL() << printed << " instead of " << expected;
    }
  }
}

}  // namespace
