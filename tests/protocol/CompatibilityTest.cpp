// SPDX-License-Identifier: Apache-2.0
#include "protocol/Compatibility.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests a compatibility rule table through two functions: one returns the verdict, the other the
// number of the row that decided it. The parameterized test hands the same five inputs to both, so
// a right verdict reached through the wrong row still fails. The suite at the end supplies the
// cases, and the printer shows a case's inputs when it fails.
struct CompatCase {
  bool Switch;
  std::string D;
  std::uint16_t B;
  std::string I;
  std::uint16_t V;
  bool Compatible;
  // Rows are numbered from 1. The cases below reach each row from 1 to 10, and those that end at
  // row 10 expect false.
  int Row;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CompatCase. The expected values are left out because a failed assertion prints them itself.
void PrintTo(const CompatCase& c, std::ostream* os) {
  *os << (c.Switch ? "switch " : "") << '"' << c.D << "\" B=" << c.B << " \"" << c.I
      << "\" V=" << c.V;
}

class CompatibilityRuleTest : public ::testing::TestWithParam<CompatCase> {};

TEST_P(CompatibilityRuleTest, DecidedByTheFirstRowThatHolds) {
  const CompatCase& c = GetParam();
  EXPECT_EQ(IsCompatibleRule(c.Switch, c.D, c.B, c.I, c.V), c.Compatible);
  EXPECT_EQ(CompatibilityRuleRow(c.Switch, c.D, c.B, c.I, c.V), c.Row);
}

// Several cases sit in pairs on an edge. With "NXSV" on both sides, 103 with 900 stops at row 2
// and 104 with 899 at row 3, while 104 with 900 and 103 with 899 pass at row 4. Likewise 303 falls
// through to row 10 and 304 passes at row 9. Test names come from the position in this list, so
// inserting a case renames those after it.
INSTANTIATE_TEST_SUITE_P(Table, CompatibilityRuleTest,
                         ::testing::Values(
                             // The switch overrides every other row.
                             CompatCase{true, "NXSV", 103, "NXSV", 900, true, 1},
                             CompatCase{true, "NXWF", 0, "WLAN", 500, true, 1},
                             CompatCase{true, "", 0, "", 0, true, 1},
                             CompatCase{false, "NXSV", 103, "NXSV", 900, false, 2},
                             CompatCase{false, "NXSV", 0, "NXSV", 905, false, 2},
                             CompatCase{false, "NXSV", 104, "NXSV", 899, false, 3},
                             CompatCase{false, "NXSV", 104, "NXSV", 900, true, 4},
                             CompatCase{false, "NXSV", 103, "NXSV", 899, true, 4},
                             CompatCase{false, "ZOLT", 110, "NXSV", 1071, true, 6},
                             CompatCase{false, "NXSV", 110, "ZOLT", 950, true, 5},
                             CompatCase{false, "ZOLT", 103, "NXSV", 950, false, 2},
                             CompatCase{false, "NXSV", 110, "WLAN", 950, false, 10},
                             CompatCase{false, "", 0, "NXSV", 1071, true, 7},
                             CompatCase{false, "unk", 0, "NXWF", 100, true, 8},
                             CompatCase{false, "WLAN", 0, "NXWF", 303, false, 10},
                             CompatCase{false, "WLAN", 0, "NXWF", 304, true, 9},
                             CompatCase{false, "WLAN", 0, "WLAN", 100, true, 4},
                             CompatCase{false, "NXWF", 0, "WLAN", 500, false, 10},
                             CompatCase{false, "nxsv", 0, "NXSV", 900, false, 10},
                             // Rows 2 and 3 bind whatever the image's family.
                             CompatCase{false, "ZOLT", 120, "WLAN", 100, false, 3},
                             CompatCase{false, "ZOLT", 120, "ZOLT", 65535, true, 4}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
