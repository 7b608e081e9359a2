// SPDX-License-Identifier: Apache-2.0
#include "app/HistoryChart.h"

#include <QAbstractItemModel>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/HistoryMessages.h"
#include "messages/Language.h"

namespace {

// Bars a day up to this many days; a longer range shows its busy days only.
constexpr qint64 LongestDailyRange = 400;
// Room around the chart, in pixels.
constexpr int ChartMargin = 4;
// Between the bars' foot and the day names, in pixels.
constexpr int NameDrop = 4;
// Free room between two day names, in widths of "8".
constexpr double NameGapDigits = 2;

constexpr const char* DayFormat = "yyyy-MM-dd";

QString Text(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

}  // namespace

std::vector<THistoryDay> HistoryDays(const QAbstractItemModel& daily, std::optional<QDate> first,
                                     std::optional<QDate> last) {
  std::vector<THistoryDay> busy;
  for (int row = 0; row < daily.rowCount(); ++row) {
    const QDate day =
        QDate::fromString(daily.index(row, 0).data().toString(), QLatin1String(DayFormat));
    if (day.isValid()) {
      busy.push_back({day, daily.index(row, 1).data().toInt(), daily.index(row, 2).data().toInt()});
    }
  }
  if (busy.empty() && (!first || !last)) {
    return busy;
  }
  const QDate from = first.value_or(busy.empty() ? QDate() : busy.front().Day);
  const QDate to = last.value_or(busy.empty() ? QDate() : busy.back().Day);
  if (!from.isValid() || !to.isValid() || to < from || from.daysTo(to) >= LongestDailyRange) {
    return busy;
  }
  std::vector<THistoryDay> days;
  auto next = busy.begin();
  for (QDate day = from; day <= to; day = day.addDays(1)) {
    if (next != busy.end() && next->Day == day) {
      days.push_back(*next++);
    } else {
      days.push_back({day, 0, 0});
    }
  }
  return days;
}

THistoryChart::THistoryChart(QWidget* parent)
    : QChartView(parent),
      SucceededBars(new QBarSet(QString())),
      FailedBars(new QBarSet(QString())),
      DayAxis(new QBarCategoryAxis),
      CountAxis(new QValueAxis) {
  setObjectName(QStringLiteral("chDays"));
  setRenderHint(QPainter::Antialiasing);
  SucceededBars->setColor(QColor(0, 150, 0));
  FailedBars->setColor(QColor(200, 0, 0));
  auto* series = new QStackedBarSeries;
  series->append(SucceededBars);
  series->append(FailedBars);
  auto* chart = new QChart;
  chart->addSeries(series);
  chart->addAxis(DayAxis, Qt::AlignBottom);
  chart->addAxis(CountAxis, Qt::AlignLeft);
  series->attachAxis(DayAxis);
  series->attachAxis(CountAxis);
  // The day names are drawn by the chart itself, level and apart at any
  // width; the axis would cut them short or stand them on end.
  DayAxis->setLabelsVisible(false);
  connect(chart, &QChart::plotAreaChanged, this, [this] { NameDays(); });
  CountAxis->setLabelFormat(QStringLiteral("%d"));
  CountAxis->setMin(0);
  chart->legend()->setAlignment(Qt::AlignTop);
  const int nameHeight = static_cast<int>(std::ceil(QFontMetricsF(DayAxis->labelsFont()).height()));
  chart->setMargins(
      QMargins(ChartMargin, ChartMargin, ChartMargin, ChartMargin + NameDrop + nameHeight));
  setChart(chart);
  ApplyCaptions();
}

void THistoryChart::ApplyCaptions() {
  chart()->setTitle(Text(msgHistoryPerDay));
  SucceededBars->setLabel(Text(msgHistorySucceeded));
  FailedBars->setLabel(Text(msgHistoryFailed));
}

void THistoryChart::ShowDays(const std::vector<THistoryDay>& days) {
  SucceededBars->remove(0, SucceededBars->count());
  FailedBars->remove(0, FailedBars->count());
  DayAxis->clear();
  ShownDays.clear();
  QStringList names;
  int highest = 0;
  for (const THistoryDay& day : days) {
    SucceededBars->append(day.Succeeded);
    FailedBars->append(day.Failed);
    names << day.Day.toString(QLatin1String(DayFormat));
    ShownDays.push_back(day.Day);
    highest = std::max(highest, day.Succeeded + day.Failed);
  }
  DayAxis->append(names);
  // A cleared axis would still draw the lines of the days it had.
  DayAxis->setVisible(!days.empty());
  NameDays();
  // Ticks at whole counts, at most ten steps up to the busiest day.
  const int step = std::max(1, (highest + 9) / 10);
  const int top = step * ((std::max(highest, 1) + step - 1) / step);
  CountAxis->setRange(0, top);
  CountAxis->setTickCount(top / step + 1);
}

void THistoryChart::NameDays() {
  for (const auto& [place, item] : Names) {
    delete item;
  }
  Names.clear();
  const int count = static_cast<int>(ShownDays.size());
  const QRectF plot = chart()->plotArea();
  if (count == 0 || plot.width() <= 0) {
    return;
  }
  const QFont font = DayAxis->labelsFont();
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(QStringLiteral("8888-88-88"));
  const double room = plot.width() / count;
  const double nameWidth = textWidth + NameGapDigits * metrics.horizontalAdvance(QLatin1Char('8'));
  const int every = std::max(1, static_cast<int>(std::ceil(nameWidth / room)));
  const double right = chart()->size().width() - ChartMargin;
  for (int place = 0; place < count; place += every) {
    auto* item =
        new QGraphicsSimpleTextItem(ShownDays[place].toString(QLatin1String(DayFormat)), chart());
    item->setFont(font);
    item->setBrush(DayAxis->labelsBrush());
    const QRectF box = item->boundingRect();
    // Under its bar's middle; the first kept inside the chart's left edge.
    const double left =
        std::max<double>(ChartMargin, plot.left() + (place + 0.5) * room - box.width() / 2);
    if (place > 0 && left + box.width() > right) {
      // It would pass the chart's right edge.
      delete item;
      break;
    }
    item->setPos(std::round(left), std::round(plot.bottom() + NameDrop));
    Names.push_back({place, item});
  }
}

std::vector<THistoryDayName> THistoryChart::DayNames() const {
  std::vector<THistoryDayName> names;
  for (const auto& [place, item] : Names) {
    names.push_back({place, item->text(), item->mapRectToParent(item->boundingRect())});
  }
  return names;
}

std::vector<THistoryDay> THistoryChart::Days() const {
  std::vector<THistoryDay> days;
  for (int i = 0; i < static_cast<int>(ShownDays.size()); ++i) {
    days.push_back({ShownDays[i], static_cast<int>(SucceededBars->at(i)),
                    static_cast<int>(FailedBars->at(i))});
  }
  return days;
}
