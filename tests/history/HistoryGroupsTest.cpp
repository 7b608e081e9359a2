// SPDX-License-Identifier: Apache-2.0
// A summary totalled by the database gives what the records read one by one
// give: the same groups, in the same order, with the same counts and medians,
// over the same filter.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RecordSamples.h"
#include "cli/HistorySummary.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryGroups.h"

namespace {

// Compares two routes to the same summary. Each case writes the sample records into a fresh
// history file, adds the selected ones one by one to a THistorySummary, and passes what
// GroupHistory totals in the database to a second one through AddGroup. A case pairs a TSummaryBy
// with the THistoryGrouping that must split the records alike, and one filter goes to both routes.
// The records read one by one give the expected side, so a pass means that the two agree. A
// separate test covers a file without records.
struct TGroupingCase {
  const char* Name;
  TSummaryBy By;
  THistoryGrouping Grouping;
  THistoryFilter Filter;
};

void PrintTo(const TGroupingCase& c, std::ostream* out) {
  *out << c.Name;
}

class DatabaseTotals : public ::testing::TestWithParam<TGroupingCase> {};

TEST_P(DatabaseTotals, AreTheTotalsOfTheRecordsReadOneByOne) {
  // Declared before the file, so the database closes before the folder is removed.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString error;
  auto file = THistoryDatabase::OpenFile(folder.filePath(QStringLiteral("history.sqlite")),
                                         THistoryDatabase::TAccess::ReadWrite, error);
  ASSERT_NE(file, nullptr) << error.toStdString();
  ASSERT_TRUE(file->Append(GroupingSampleRecords(), error)) << error.toStdString();

  THistorySummary byRecord(GetParam().By);
  std::vector<TUpdateRecord> records;
  ASSERT_TRUE(file->Select(GetParam().Filter, records, error)) << error.toStdString();
  for (const TUpdateRecord& record : records) {
    byRecord.Add(record);
  }
  THistorySummary byDatabase(GetParam().By);
  std::vector<THistoryGroupTotals> totals;
  ASSERT_TRUE(
      GroupHistory(file->Connection(), GetParam().Filter, GetParam().Grouping, totals, error))
      << error.toStdString();
  // The totals are moved from, so nothing may read them after this loop.
  for (THistoryGroupTotals& group : totals) {
    byDatabase.AddGroup(std::move(group));
  }

  const std::vector<TSummaryGroup> want = byRecord.Groups();
  const std::vector<TSummaryGroup> got = byDatabase.Groups();
  // Two empty results would agree without proving anything, so the filter must leave at least one
  // group.
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  // Groups are compared by position, not looked up by key, so a difference in order fails too.
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].Key.toStdString());
    EXPECT_EQ(got[i].Key, want[i].Key);
    EXPECT_EQ(got[i].ImageVersion, want[i].ImageVersion);
    EXPECT_EQ(got[i].Attempts, want[i].Attempts);
    EXPECT_EQ(got[i].Succeeded, want[i].Succeeded);
    EXPECT_EQ(got[i].Failed, want[i].Failed);
    EXPECT_DOUBLE_EQ(got[i].Yield, want[i].Yield);
    EXPECT_EQ(got[i].MedianMs, want[i].MedianMs);
  }
}

// Sets two conditions at once, and the cases use it with both image and day grouping.
THistoryFilter FailedAtOneStation() {
  THistoryFilter filter;
  filter.Stations = {QStringLiteral("bench-1")};
  filter.Outcome = THistoryOutcome::Failed;
  return filter;
}

INSTANTIATE_TEST_SUITE_P(
    HistorySummary, DatabaseTotals,
    ::testing::Values(
        TGroupingCase{"All", TSummaryBy::All, THistoryGrouping::All, {}},
        TGroupingCase{"ByLocalDay", TSummaryBy::Day, THistoryGrouping::Day, {}},
        TGroupingCase{"ByStation", TSummaryBy::Station, THistoryGrouping::Station, {}},
        TGroupingCase{"ByImageAsFirstMet", TSummaryBy::Image, THistoryGrouping::Image, {}},
        TGroupingCase{"ByImageFailedAtOneStation", TSummaryBy::Image, THistoryGrouping::Image,
                      FailedAtOneStation()},
        TGroupingCase{"ByDayFailedAtOneStation", TSummaryBy::Day, THistoryGrouping::Day,
                      FailedAtOneStation()}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HistorySummary, AnEmptyHistoryHasNoGroupFromTheDatabase) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString error;
  auto file = THistoryDatabase::OpenFile(folder.filePath(QStringLiteral("history.sqlite")),
                                         THistoryDatabase::TAccess::ReadWrite, error);
  ASSERT_NE(file, nullptr) << error.toStdString();
  for (const THistoryGrouping by : {THistoryGrouping::All, THistoryGrouping::Day,
                                    THistoryGrouping::Station, THistoryGrouping::Image}) {
    std::vector<THistoryGroupTotals> totals;
    // Grouping no records succeeds, and even All gives no row rather than one with zero attempts.
    ASSERT_TRUE(GroupHistory(file->Connection(), {}, by, totals, error)) << error.toStdString();
    EXPECT_TRUE(totals.empty());
  }
}

}  // namespace
