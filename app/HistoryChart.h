// SPDX-License-Identifier: Apache-2.0
// The History window's chart: updates per day over the chosen range, the
// succeeded and the failed ones stacked in each day's bar.
#pragma once

#include <QChartView>
#include <QDate>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QBarCategoryAxis;
class QBarSet;
class QGraphicsSimpleTextItem;
class QValueAxis;

// A day's name as drawn under the chart's bars.
struct THistoryDayName {
  int Place = 0;  // its bar, from 0 at the left
  QString Name;
  QRectF Drawn;  // in the chart's own coordinates
};

struct THistoryDay {
  QDate Day;  // local
  int Succeeded = 0;
  int Failed = 0;
  friend bool operator==(const THistoryDay&, const THistoryDay&) = default;
};

// The days of a model with the columns day ("yyyy-MM-dd"), succeeded and
// failed, by day, with the days between them that had no updates; from
// `first` and up to `last` where they are given. A range too long for one
// bar a day keeps the days that had updates only.
std::vector<THistoryDay> HistoryDays(const QAbstractItemModel& daily, std::optional<QDate> first,
                                     std::optional<QDate> last);

class THistoryChart : public QChartView {
 public:
  explicit THistoryChart(QWidget* parent = nullptr);

  void ShowDays(const std::vector<THistoryDay>& days);
  // What the bars show now, read back from the chart.
  std::vector<THistoryDay> Days() const;
  // The chart's texts in the window's language.
  void ApplyCaptions();
  // The days named under the bars now, from the left.
  std::vector<THistoryDayName> DayNames() const;

 private:
  // Names every so many days, as many as stand level side by side in the
  // chart's width without touching; again whenever the bars move.
  void NameDays();

  QBarSet* SucceededBars;
  QBarSet* FailedBars;
  QBarCategoryAxis* DayAxis;
  QValueAxis* CountAxis;
  std::vector<QDate> ShownDays;
  std::vector<std::pair<int, QGraphicsSimpleTextItem*>> Names;  // by their bars' places
};
