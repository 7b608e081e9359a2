// SPDX-License-Identifier: Apache-2.0
// The integer reader against the C library's own sscanf on this platform:
// both must read the same count and the same "%d" values.
#include "firmware/ScanIntegers.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Two helpers run one text through both readers with the same pattern, compare the counts, and
// then compare just the values that were read. Hand-picked edge cases and then random texts go
// through these helpers. The last two tests call ScanIntegers alone and check fixed results:
// values wider than int, fewer places than the pattern has conversions, and a null text.
constexpr char VersionPattern[] = "%d.%d";
constexpr char DatePattern[] = "%d.%d.%d %d:%d:%d";

void ExpectSameAsSscanfVersion(const std::string& text) {
  int a = 0;
  int b = 0;
  const int expected = std::sscanf(text.c_str(), VersionPattern, &a, &b);
  std::array<std::int64_t, 2> values{};
  const int count = ScanIntegers(text.c_str(), VersionPattern, values);
  // sscanf returns EOF, a negative number, when the text ends before the first conversion, as with
  // "" or "  "; ScanIntegers must give 0 there. A mismatch leaves this helper only, so the
  // caller's loop goes on.
  ASSERT_EQ(count, expected < 0 ? 0 : expected) << "'" << text << "'";
  if (count >= 1) {
    // sscanf stored an int, so the 64-bit value goes through ScanfIntValue before the two are
    // compared.
    EXPECT_EQ(ScanfIntValue(values[0]), a) << "'" << text << "'";
  }
  if (count >= 2) {
    EXPECT_EQ(ScanfIntValue(values[1]), b) << "'" << text << "'";
  }
}

void ExpectSameAsSscanfDate(const std::string& text) {
  std::array<int, 6> v{};
  const int expected =
      std::sscanf(text.c_str(), DatePattern, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  std::array<std::int64_t, 6> values{};
  const int count = ScanIntegers(text.c_str(), DatePattern, values);
  ASSERT_EQ(count, expected < 0 ? 0 : expected) << "'" << text << "'";
  // Here count equals sscanf's result, at most 6, so the index stays inside both arrays.
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(ScanfIntValue(values[i]), v[i]) << "'" << text << "' value " << i;
  }
}

TEST(ScanIntegers, VersionTextsReadAsSscanfReadsThem) {
  // %d skips leading blanks but a literal dot does not: "10. 5" gives two values, "10 .5" only
  // one.
  for (const char* text : {"10.71;",
                           "10.7",
                           "2.05 beta",
                           "10.123",
                           "10",
                           "",
                           "  ",
                           ".5",
                           "10.",
                           "10..5",
                           "10 .5",
                           "10. 5",
                           "10.\n\t-5",
                           "+10.+5",
                           "-10.-5",
                           "- 10.5",
                           "+",
                           "1e5.3",
                           "0x10.5",
                           "2147483647.2147483647",
                           "2147483648.1",
                           "-2147483648.1",
                           "-2147483649.1",
                           "4294967296.1",
                           "99999999999999999999.1",
                           "-99999999999999999999.1",
                           "9223372036854775807.1",
                           "9223372036854775808.1",
                           "-9223372036854775808.1",
                           "-9223372036854775809.1",
                           "00000000000000000000000012.0034",
                           "\v\f\r10.5"}) {
    ExpectSameAsSscanfVersion(text);
  }
}

TEST(ScanIntegers, DateTextsReadAsSscanfReadsThem) {
  // The pattern's blank matches any run of whitespace, even none. In "08.04.201915:26:20" the
  // third %d takes 201915 and the fourth meets a colon, so the count is 3.
  for (const char* text :
       {"08.04.2019 15:26:20", "8.4.2019 15:26:20", "08.04.2019", "08.04.2019 15",
        "08.04.2019 15:26", "08.04.2019    15:26:20", "08.04.2019\t15:26:20", "08.04.201915:26:20",
        "08.04.2019 15 :26:20", "08.04.2019 15: 26:20", " 08. 04.2019 15:26:20",
        "08.04.70000 15:26:20", "-1.04.2019 15:26:20", "08.04.2019 15:26:20 and more", "",
        "08/04/2019 15:26:20"}) {
    ExpectSameAsSscanfDate(text);
  }
}

TEST(ScanIntegers, RandomTextsReadAsSscanfReadsThem) {
  // Texts drawn from the characters that matter to the two patterns.
  constexpr std::string_view Alphabet = "0123456789999.:.:+- \t\nx";
  // The fixed seed makes a failing text come up again on the next run.
  std::mt19937 random(20190408);
  // Both bounds are inclusive, hence the size less one. Repeated characters are drawn more often:
  // 9 has four of the 23 places.
  std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      text += Alphabet[pick(random)];
    }
    ExpectSameAsSscanfVersion(text);
    ExpectSameAsSscanfDate(text);
    // Stops at the first failing text instead of reporting up to 20000 rounds.
    if (testing::Test::HasFailure()) {
      break;
    }
  }
}

TEST(ScanIntegers, KeepsTheFullValueBeyondInt) {
  std::array<std::int64_t, 2> values{};
  // 4294969315 is 2^32 + 2019, so a reader that kept only 32 bits would return 2019.
  ASSERT_EQ(ScanIntegers("4294969315.-70000", VersionPattern, values), 2);
  EXPECT_EQ(values[0], 4294969315);
  EXPECT_EQ(values[1], -70000);
  ASSERT_EQ(
      ScanIntegers("99999999999999999999999.-99999999999999999999999", VersionPattern, values), 2);
  // Numbers too large for 64 bits stop at the nearest limit and still count as read.
  EXPECT_EQ(values[0], INT64_MAX);
  EXPECT_EQ(values[1], INT64_MIN);
}

TEST(ScanIntegers, StopsWhenTheValuesAreFull) {
  std::array<std::int64_t, 1> values{};
  // The pattern has two conversions but there is one place, so reading ends at 1.
  EXPECT_EQ(ScanIntegers("1.2", VersionPattern, values), 1);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(ScanIntegers(nullptr, VersionPattern, values), 0);
}

}  // namespace
