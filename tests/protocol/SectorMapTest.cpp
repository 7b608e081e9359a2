// SPDX-License-Identifier: Apache-2.0
#include "protocol/SectorMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the flash sector tables and the choices made from a processor id: which table and sector
// range apply, and which pair of loader commands to use. The table tests walk one shared list that
// pairs the runs of a table with its expanded rows, and compare neighbouring entries so that gaps
// and overlaps show. The selection tests use the same list to turn a returned span back into a
// letter. Chosen rows and end addresses are also compared with literal values.
struct TableInfo {
  char Name;
  std::span<const TSectorRun> Runs;
  std::span<const TFlashSector> Table;
  std::size_t Rows;
};

// The row counts are written out rather than computed from the runs, so a run with a wrong count
// is noticed.
const std::vector<TableInfo> kTables = {
    {'A', SectorRunsA, SectorTableA, 16}, {'B', SectorRunsB, SectorTableB, 25},
    {'C', SectorRunsC, SectorTableC, 64}, {'D', SectorRunsD, SectorTableD, 22},
    {'E', SectorRunsE, SectorTableE, 30}, {'F', SectorRunsF, SectorTableF, 256},
    {'G', SectorRunsG, SectorTableG, 27}, {'H', SectorRunsH, SectorTableH, 28},
};

// Compares the address and length of the span, not its contents. A copy of a table, or a part of
// one, therefore gives '?', which matches no expected letter.
char NameOf(std::span<const TFlashSector> table) {
  for (const TableInfo& t : kTables) {
    if (t.Table.data() == table.data() && t.Table.size() == table.size()) {
      return t.Name;
    }
  }
  return '?';
}

TEST(SectorTableTest, RowCounts) {
  for (const TableInfo& t : kTables) {
    EXPECT_EQ(t.Table.size(), t.Rows) << "table " << t.Name;
  }
}

TEST(SectorTableTest, RunsAndRowsAreContiguousInWholeParts) {
  for (const TableInfo& t : kTables) {
    SCOPED_TRACE(std::string("table ") + t.Name);
    std::size_t rows = 0;
    for (std::size_t k = 0; k < t.Runs.size(); ++k) {
      const TSectorRun& run = t.Runs[k];
      // A part carries 512 bytes, so a sector of any other multiple could not be written in whole
      // parts.
      EXPECT_EQ(run.Size % 512, 0) << "run " << k;
      EXPECT_GT(run.Count, 0) << "run " << k;
      if (k > 0) {
        const TSectorRun& prev = t.Runs[k - 1];
        // Count is widened to 32 bits before the multiplication, since a run can span more than 16
        // bits hold: 14 sectors of 32768 bytes make 0x70000.
        EXPECT_EQ(run.Start, prev.Start + std::uint32_t{prev.Count} * prev.Size) << "run " << k;
      }
      rows += run.Count;
    }
    // Ties the two forms together: the counts of the runs must add up to the number of expanded
    // rows. With equal first addresses, the row loop below then checks the rest of the layout.
    EXPECT_EQ(rows, t.Table.size());
    EXPECT_EQ(t.Table.front().Start, t.Runs.front().Start);
    for (std::size_t i = 0; i < t.Table.size(); ++i) {
      EXPECT_EQ(t.Table[i].Size % 512, 0) << "row " << i;
      if (i > 0) {
        EXPECT_EQ(t.Table[i].Start, t.Table[i - 1].Start + t.Table[i - 1].Size) << "row " << i;
      }
    }
  }
}

struct RowCase {
  std::span<const TFlashSector> Table;
  const char* Where;
  std::size_t Row;
  std::uint32_t Start;
  std::uint16_t Size;
};

TEST(SectorTableTest, ExampleRows) {
  // Includes the last row of each table and places where the sector size changes. In E, row 15
  // ends at 0x0F000 + 4096 = 0x10000, where the first 32768-byte sector begins. In G, row 21 ends
  // at 0x70000 + 32768 = 0x78000, where 4096-byte sectors resume.
  const RowCase cases[] = {
      {SectorTableE, "E", 16, 0x10000, 32768}, {SectorTableE, "E", 15, 0x0F000, 4096},
      {SectorTableE, "E", 10, 0x0A000, 4096},  {SectorTableE, "E", 29, 0x78000, 32768},
      {SectorTableF, "F", 0, 0x04400, 512},    {SectorTableF, "F", 255, 0x24200, 512},
      {SectorTableG, "G", 22, 0x78000, 4096},  {SectorTableG, "G", 26, 0x7C000, 4096},
      {SectorTableG, "G", 21, 0x70000, 32768}, {SectorTableH, "H", 27, 0x7D000, 4096},
      {SectorTableB, "B", 24, 0x18000, 32768}, {SectorTableD, "D", 21, 0x38000, 32768},
      {SectorTableC, "C", 63, 0x3F000, 4096},  {SectorTableA, "A", 15, 0x0F000, 4096},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.Where) + " row " + std::to_string(c.Row));
    // Must stop the test before the lookups below, because indexing a span past its end is
    // undefined.
    ASSERT_LT(c.Row, c.Table.size());
    EXPECT_EQ(c.Table[c.Row].Start, c.Start);
    EXPECT_EQ(c.Table[c.Row].Size, c.Size);
  }
  EXPECT_EQ(SectorTableE.back().Start + SectorTableE.back().Size, 0x80000u);
  // 256 sectors of 512 bytes cover 0x20000 bytes, and 0x04400 + 0x20000 = 0x24400.
  EXPECT_EQ(SectorTableF.back().Start + SectorTableF.back().Size, 0x24400u);
}

struct SelectCase {
  std::uint32_t Id;
  // Decides the table when the id is unknown. With a known id it changes nothing: 0x0001BC40 with
  // "TR" still gives A, while id 0 with "TR" gives G.
  std::string Suffix;
  char Table;
  // First row of the selected range; it can be above 0, which leaves the lower rows out.
  int First;
  // Inclusive, so it equals the row count minus one, such as 29 for the 30 rows of E.
  int Last;
  // False when the table came from the suffix and not from the id.
  bool Known;
};

class SelectSectorTableTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectSectorTableTest, Selects) {
  const SelectCase& c = GetParam();
  const TSectorSelection s = SelectSectorTable(c.Id, c.Suffix);
  EXPECT_EQ(NameOf(s.Table), c.Table);
  EXPECT_EQ(s.FirstSector, c.First);
  EXPECT_EQ(s.LastSector, c.Last);
  EXPECT_EQ(s.Known, c.Known);
}

// For an unknown id the suffix must match exactly: "TR" and "PP" give G, while "tr", "TR " with a
// trailing space and an empty suffix give H. The id 0x26013F36 is one below a known id and still
// counts as unknown, so ids are not matched by range here.
INSTANTIATE_TEST_SUITE_P(Ids, SelectSectorTableTest,
                         ::testing::Values(SelectCase{0x0000BC40, "", 'A', 4, 15, true},
                                           SelectCase{0x0001BC40, "TR", 'A', 4, 15, true},
                                           SelectCase{0x0000BC88, "", 'B', 4, 24, true},
                                           SelectCase{0x10040204, "", 'C', 4, 63, true},
                                           SelectCase{0x25011723, "", 'D', 10, 21, true},
                                           SelectCase{0x26013733, "", 'D', 10, 21, true},
                                           SelectCase{0x26013F33, "", 'D', 10, 21, true},
                                           SelectCase{0x25013F37, "", 'E', 10, 29, true},
                                           SelectCase{0x25113737, "", 'E', 10, 29, true},
                                           SelectCase{0x26012837, "", 'E', 10, 29, true},
                                           SelectCase{0x26013F37, "PP", 'E', 10, 29, true},
                                           SelectCase{0x26113F37, "", 'E', 10, 29, true},
                                           SelectCase{0x27193F47, "", 'E', 10, 29, true},
                                           SelectCase{0x47193F47, "", 'E', 10, 29, true},
                                           SelectCase{0x481D3F47, "", 'E', 10, 29, true},
                                           SelectCase{0x400FE000, "", 'F', 0, 255, true},
                                           SelectCase{0, "TR", 'G', 4, 26, false},
                                           SelectCase{0, "PP", 'G', 4, 26, false},
                                           SelectCase{0, "tr", 'H', 4, 27, false},
                                           SelectCase{0, "", 'H', 4, 27, false},
                                           SelectCase{0, "TR ", 'H', 4, 27, false},
                                           SelectCase{0x26013F36, "TR", 'G', 4, 26, false},
                                           SelectCase{0xFFFFFFFF, "beta", 'H', 4, 27, false}));

struct CommandSetCase {
  std::uint32_t Id;
  std::string Family;
  std::uint16_t Bootloader;
  bool Newer;
};

class NewerCommandSetTest : public ::testing::TestWithParam<CommandSetCase> {};

TEST_P(NewerCommandSetTest, Chooses) {
  const CommandSetCase& c = GetParam();
  EXPECT_EQ(NewerCommandSet(c.Id, c.Family, c.Bootloader), c.Newer);
}

// Some ids choose the newer set by themselves, even with an empty family and bootloader 0. For the
// others the family has to be exactly "NXSV" and the bootloader at least 104: 103 gives false, and
// so does "nxsv" with 250. Having a sector table is not enough, as 0x0001BC40 with 103 shows.
INSTANTIATE_TEST_SUITE_P(Cases, NewerCommandSetTest,
                         ::testing::Values(CommandSetCase{0x26013F37, "ZOLT", 0, true},
                                           CommandSetCase{0x26013F37, "", 0, true},
                                           CommandSetCase{0x0000BC88, "WLAN", 50, true},
                                           CommandSetCase{0x400FE000, "NXWF", 0, true},
                                           CommandSetCase{0x0001BC40, "NXSV", 104, true},
                                           CommandSetCase{0x0001BC40, "NXSV", 103, false},
                                           CommandSetCase{0x0001BC40, "ZOLT", 104, false},
                                           CommandSetCase{0x0000BC40, "NXSV", 250, true},
                                           CommandSetCase{0x0000BC40, "nxsv", 250, false},
                                           CommandSetCase{0, "NXSV", 104, true},
                                           CommandSetCase{0, "NXSV", 0, false},
                                           CommandSetCase{0x12345678, "ZOLT", 110, false}));

// Erase and write-part codes change together, so one exchange sequence does not mix the two sets.
TEST(CommandSetTest, CodesOfEachSet) {
  EXPECT_EQ(CommandSet(true).Erase, lcEraseSectorEx);
  EXPECT_EQ(CommandSet(true).WritePart, lcWritePartEx);
  EXPECT_EQ(CommandSet(false).Erase, lcEraseSector);
  EXPECT_EQ(CommandSet(false).WritePart, lcWritePart);
}

}  // namespace
