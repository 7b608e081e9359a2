// SPDX-License-Identifier: Apache-2.0
#include "core/MainFormValue.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Pins down how up to eight comma-separated integers are read from text and written back. A table
// of texts drives the parser, and each row checks both how many numbers were read and what all
// eight positions hold. Further tests cover a zero character inside the text and a round trip
// through the formatter, whose output the parser must read back unchanged.
constexpr int N = -1;  // a position that was not read

struct TParseCase {
  const char* Text;
  int Count;
  // All eight positions are compared, so those from Count onward must hold N. As -1 can also be a
  // number that was read, only Count tells the two apart.
  std::array<int, 8> Values;
};

// Reading ends at the first mismatch but keeps what came before: "12abc,3" gives 12 and Count 1.
// For wrapping, 4294967301 is 2^32 + 5, so its low 32 bits give 5.
const TParseCase ParseCases[] = {
    {"", 0, {N, N, N, N, N, N, N, N}},
    {"10,20,30", 3, {10, 20, 30, N, N, N, N, N}},
    {"100,50,900,700", 4, {100, 50, 900, 700, N, N, N, N}},
    {"100,50,900,700,1,200,0,1", 8, {100, 50, 900, 700, 1, 200, 0, 1}},
    {"1,2,3,4,5,6,7,8,9", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"1,2,3,4,5,6,7,8junk", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    // blanks before a number, never before a comma
    {" 5, 6", 2, {5, 6, N, N, N, N, N, N}},
    {"\t7,\n8,\r\v\f 9", 3, {7, 8, 9, N, N, N, N, N}},
    {"5 ,6", 1, {5, N, N, N, N, N, N, N}},
    {"5,,6", 1, {5, N, N, N, N, N, N, N}},
    {"5,", 1, {5, N, N, N, N, N, N, N}},
    {"12abc,3", 1, {12, N, N, N, N, N, N, N}},
    {"1;2", 1, {1, N, N, N, N, N, N, N}},
    // signs
    {"-5,+6,-0", 3, {-5, 6, 0, N, N, N, N, N}},
    {"5000,-20,30,40", 4, {5000, -20, 30, 40, N, N, N, N}},
    {"- 5", 0, {N, N, N, N, N, N, N, N}},
    {"+", 0, {N, N, N, N, N, N, N, N}},
    {"1,+-2", 1, {1, N, N, N, N, N, N, N}},
    {"abc", 0, {N, N, N, N, N, N, N, N}},
    {"0x10,2", 1, {0, N, N, N, N, N, N, N}},
    {"007,08", 2, {7, 8, N, N, N, N, N, N}},
    // beyond the range of int a number still counts: saturated to 64 bits,
    // its low 32 bits are kept, with whatever sign they give
    {"2147483647,-2147483648", 2, {INT_MAX, INT_MIN, N, N, N, N, N, N}},
    {"2147483648,1", 2, {INT_MIN, 1, N, N, N, N, N, N}},
    {"1,-2147483649,3", 3, {1, INT_MAX, 3, N, N, N, N, N}},
    {"4294967301,-4294967295", 2, {5, 1, N, N, N, N, N, N}},
    {"1,99999999999999999999999,3", 3, {1, -1, 3, N, N, N, N, N}},
    {"-99999999999999999999999,2", 2, {0, 2, N, N, N, N, N, N}},
    {"100,50,900,700,1,-99999999999,1,1", 8, {100, 50, 900, 700, 1, -1215752191, 1, 1}},
};

TEST(MainFormValueTest, ParsesAsScanfWould) {
  for (const TParseCase& c : ParseCases) {
    const TMainFormValue value = ParseMainFormValue(c.Text);
    EXPECT_EQ(value.Count, c.Count) << '"' << c.Text << '"';
    EXPECT_EQ(value.Values, c.Values) << '"' << c.Text << '"';
  }
}

TEST(MainFormValueTest, ParsingStopsAtAZeroCharacter) {
  // The explicit length 6 carries the zero character and the ",3" after it into the string;
  // without it the literal would end at "1,2".
  const TMainFormValue value = ParseMainFormValue(std::string("1,2\0,3", 6));
  EXPECT_EQ(value.Count, 2);
}

TEST(MainFormValueTest, FormatsAndReadsBack) {
  const std::array<int, 8> cases[] = {
      {100, 50, 900, 700, 1, 200, 0, 1},
      {-8, -31, 1936, 1056, 0, 165, 1, 0},
      {INT_MIN, INT_MAX, 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(FormatMainFormValue(cases[0]), "100,50,900,700,1,200,0,1");
  EXPECT_EQ(FormatMainFormValue(cases[1]), "-8,-31,1936,1056,0,165,1,0");
  // INT_MIN and INT_MAX are checked only here, by surviving the round trip.
  for (const auto& values : cases) {
    const TMainFormValue read = ParseMainFormValue(FormatMainFormValue(values));
    EXPECT_EQ(read.Count, 8);
    EXPECT_EQ(read.Values, values);
  }
}

}  // namespace
