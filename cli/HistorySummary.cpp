// SPDX-License-Identifier: Apache-2.0
#include "cli/HistorySummary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>
#include <algorithm>

#include "core/PrintableText.h"
#include "history/HistoryCsv.h"

namespace {

// Groups update records under a text key and reports counts, yield and median time for each group.
// Records enter one by one through Add, or already totalled through AddGroup, and both end in
// TallyOf, which finds or creates the group's tally. Tallies keeps the groups in the order first
// met, while ByKey maps each key to its index there. Groups works out yield and median from the
// tallies without changing them, and Write formats that result as JSON, CSV or a table.
const char* ByName(TSummaryBy by) {
  switch (by) {
    case TSummaryBy::Day:
      return "day";
    case TSummaryBy::Station:
      return "station";
    case TSummaryBy::Image:
      return "image";
    case TSummaryBy::All:
      break;
  }
  return "all";
}

// Records with equal keys land in the same group. The key is kept as recorded; only the table's
// Label makes it printable and shortens an image's hash.
QString KeyOf(TSummaryBy by, const TUpdateRecord& record) {
  switch (by) {
    case TSummaryBy::Day:
      // The day as --since and --until take it: local.
      return record.StartedAt.toLocalTime().date().toString(Qt::ISODate);
    case TSummaryBy::Station:
      return record.Station;
    case TSummaryBy::Image:
      return record.ImageSha256;
    case TSummaryBy::All:
      break;
  }
  return QStringLiteral("all");
}

// Takes its own copy of the times because nth_element reorders them. With an even count it gives
// the midpoint of the two middle values, rounded down for times that are not negative; an empty
// list gives 0.
std::int64_t Median(std::vector<std::int64_t> times) {
  if (times.empty()) {
    return 0;
  }
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  if (times.size() % 2 == 1) {
    return *middle;
  }
  const std::int64_t upper = *middle;
  // After nth_element nothing before middle is larger than it, so the largest of that part is the
  // lower of the two middle values. For 4, 1, 3, 8 the upper is 4 and the lower 3.
  const std::int64_t lower = *std::max_element(times.begin(), middle);
  // Adding half the difference avoids the overflow that summing two large times could cause; 3 and
  // 4 give 3 + 0 = 3.
  return lower + (upper - lower) / 2;
}

QString Percent(double yield) {
  return QStringLiteral("%1 %").arg(yield * 100.0, 0, 'f', 1);
}

// How a group is named to people: an image by its version and the start of
// its SHA-256.
QString Label(TSummaryBy by, const TSummaryGroup& g) {
  if (by == TSummaryBy::Image) {
    return PrintableText(g.ImageVersion) + QStringLiteral(" (") + PrintableText(g.Key.left(12)) +
           QLatin1Char(')');
  }
  return PrintableText(g.Key);
}

}  // namespace

THistorySummary::THistorySummary(TSummaryBy by) : By(by) {}

THistorySummary::TTally& THistorySummary::TallyOf(const QString& key, const QString& imageVersion) {
  auto found = ByKey.constFind(key);
  if (found == ByKey.constEnd()) {
    // The index is stored before the push, when the size is still the new tally's position. An
    // index stays valid when Tallies grows and moves its elements; a pointer would not. For the
    // same reason the reference returned holds only until the next new key.
    found = ByKey.insert(key, Tallies.size());
    TTally tally;
    tally.Group.Key = key;
    // Only groups by image carry a version, since a day or station may mix several images. The
    // version of the first record met stays, even if a later one with the same hash differs.
    tally.Group.ImageVersion = By == TSummaryBy::Image ? imageVersion : QString();
    Tallies.push_back(std::move(tally));
  }
  return Tallies[*found];
}

void THistorySummary::Add(const TUpdateRecord& record) {
  TTally& tally = TallyOf(KeyOf(By, record), record.ImageVersion);
  ++tally.Group.Attempts;
  // The conditional picks which counter to raise, so succeeded and failed always add up to
  // attempts here.
  ++(record.Succeeded() ? tally.Group.Succeeded : tally.Group.Failed);
  tally.Times.push_back(record.ElapsedMs);
}

void THistorySummary::AddGroup(THistoryGroupTotals totals) {
  TTally& tally = TallyOf(totals.Key, totals.ImageVersion);
  tally.Group.Attempts += totals.Attempts;
  tally.Group.Succeeded += totals.Succeeded;
  // The totals handed in carry no failure count of their own, so it is derived: 10 attempts with 8
  // succeeded add 2.
  tally.Group.Failed += totals.Attempts - totals.Succeeded;
  // The first totals for a key hand over their times without copying. Further ones are appended,
  // because the median needs every single time and can't be combined from two medians.
  if (tally.Times.empty()) {
    tally.Times = std::move(totals.Times);
  } else {
    tally.Times.insert(tally.Times.end(), totals.Times.begin(), totals.Times.end());
  }
}

std::vector<TSummaryGroup> THistorySummary::Groups() const {
  std::vector<TSummaryGroup> groups;
  for (const TTally& tally : Tallies) {
    TSummaryGroup group = tally.Group;
    // The check keeps a group with no attempts from dividing by zero.
    group.Yield = group.Attempts > 0
                      ? static_cast<double>(group.Succeeded) / static_cast<double>(group.Attempts)
                      : 0.0;
    group.MedianMs = Median(tally.Times);
    groups.push_back(std::move(group));
  }
  // Days are keyed as ISO dates, whose text order is also their time order. Image keys are hashes,
  // so sorting them would only lose the order in which they were met.
  if (By == TSummaryBy::Day || By == TSummaryBy::Station) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.Key < b.Key; });
  }
  return groups;
}

void THistorySummary::Write(THistoryStyle style, QTextStream& out) const {
  const std::vector<TSummaryGroup> groups = Groups();
  const QString by = QLatin1String(ByName(By));
  switch (style) {
    case THistoryStyle::Json:
      for (const TSummaryGroup& g : groups) {
        const QJsonObject object{{QStringLiteral("type"), QStringLiteral("group")},
                                 {QStringLiteral("by"), by},
                                 {QStringLiteral("group"), g.Key},
                                 {QStringLiteral("imageVersion"), g.ImageVersion},
                                 {QStringLiteral("attempts"), static_cast<qint64>(g.Attempts)},
                                 {QStringLiteral("succeeded"), static_cast<qint64>(g.Succeeded)},
                                 {QStringLiteral("failed"), static_cast<qint64>(g.Failed)},
                                 {QStringLiteral("yield"), g.Yield},
                                 {QStringLiteral("medianMs"), static_cast<qint64>(g.MedianMs)}};
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
      }
      break;
    case THistoryStyle::Csv:
      // The titles are fixed text, so their order has to match the row written below; a column
      // added to one must be added to the other.
      out << "by,group,imageVersion,attempts,succeeded,failed,yield,medianMs\r\n";
      for (const TSummaryGroup& g : groups) {
        // Only the texts that come from records go through HistoryCsvCell. The yield is written as
        // a fraction with four decimals: 2 of 3 gives 0.6667 here, but 66.7 % in the table.
        out << by << ',' << HistoryCsvCell(QJsonValue(g.Key)) << ','
            << HistoryCsvCell(QJsonValue(g.ImageVersion)) << ',' << g.Attempts << ',' << g.Succeeded
            << ',' << g.Failed << ',' << QString::number(g.Yield, 'f', 4) << ',' << g.MedianMs
            << "\r\n";
      }
      break;
    case THistoryStyle::Table: {
      // The titles are the first row, so they count towards the widths, and an empty history still
      // prints them.
      std::vector<QStringList> rows{{by, QStringLiteral("attempts"), QStringLiteral("succeeded"),
                                     QStringLiteral("failed"), QStringLiteral("yield"),
                                     QStringLiteral("median time")}};
      for (const TSummaryGroup& g : groups) {
        rows.push_back({Label(By, g), QString::number(g.Attempts), QString::number(g.Succeeded),
                        QString::number(g.Failed), Percent(g.Yield), SecondsText(g.MedianMs)});
      }
      std::vector<qsizetype> widths(rows.front().size(), 0);
      for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
          widths[i] = std::max(widths[i], row[i].size());
        }
      }
      for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
          // The group left, the figures right.
          line += i == 0 ? row[i].leftJustified(widths[i]) : row[i].rightJustified(widths[i] + 2);
        }
        out << line << '\n';
      }
      break;
    }
  }
  out.flush();
}
