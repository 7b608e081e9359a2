// SPDX-License-Identifier: Apache-2.0
// The History window's chart on its own (offscreen, the real widget): the
// day names under the bars stand level and apart at every width and range,
// each under its own bar; and a chart shown an empty result looks as a chart
// that never showed anything.
#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QApplication>
#include <QChart>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>
#include <memory>
#include <string>

#include "app/HistoryChart.h"

namespace {

std::vector<THistoryDay> DaysFrom(QDate first, int count) {
  std::vector<THistoryDay> days;
  for (int i = 0; i < count; ++i) {
    days.push_back({first.addDays(i), i % 3, i % 2});
  }
  return days;
}

// Lets the chart lay itself out at its size.
void Settle(THistoryChart& chart) {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
  }
  chart.viewport()->repaint();
  QApplication::processEvents();
}

const QDate FirstDay(2026, 11, 20);

// A chart on the screen, `width` wide, showing `count` days from FirstDay.
std::unique_ptr<THistoryChart> ChartShowing(int width, int count) {
  auto chart = std::make_unique<THistoryChart>();
  chart->resize(width, 300);
  chart->show();
  chart->ShowDays(DaysFrom(FirstDay, count));
  Settle(*chart);
  return chart;
}

TEST(HistoryChart, DayNamesStandApartUnderTheirBarsAtEveryWidthAndRange) {
  const QDate first = FirstDay;
  for (const int width : {240, 664, 960, 1920}) {
    for (const int count : {1, 7, 13, 14, 31, 120, 400}) {
      SCOPED_TRACE(std::to_string(width) + " px, " + std::to_string(count) + " days");
      const auto shown = ChartShowing(width, count);
      THistoryChart& chart = *shown;
      const auto names = chart.DayNames();
      ASSERT_FALSE(names.empty());
      const QRectF plot = chart.chart()->plotArea();
      const QRectF whole(QPointF(0, 0), chart.chart()->size());
      const QFontMetricsF metrics(chart.chart()->axes(Qt::Horizontal).front()->labelsFont());
      for (std::size_t i = 0; i < names.size(); ++i) {
        const THistoryDayName& name = names[i];
        SCOPED_TRACE(name.Name.toStdString());
        ASSERT_GE(name.Place, 0);
        ASSERT_LT(name.Place, count);
        EXPECT_EQ(name.Name, first.addDays(name.Place).toString(Qt::ISODate));
        // Whole, under the bars, inside the chart.
        EXPECT_GE(name.Drawn.width(), metrics.horizontalAdvance(name.Name) - 1);
        EXPECT_GE(name.Drawn.top(), plot.bottom());
        EXPECT_TRUE(whole.contains(name.Drawn));
        if (i > 0) {
          EXPECT_GE(name.Drawn.left() - names[i - 1].Drawn.right(),
                    metrics.horizontalAdvance(QLatin1Char('8')))
              << "it touches the name before it";
          // Under its own bar.
          const double bar = chart.chart()->mapToPosition(QPointF(name.Place, 0)).x();
          EXPECT_NEAR(name.Drawn.center().x(), bar, 1.5);
        }
      }
      if (plot.width() / count >= metrics.horizontalAdvance(QStringLiteral("8888-88-88")) * 1.5) {
        EXPECT_EQ(static_cast<int>(names.size()), count) << "every day has the room for its name";
      }
    }
  }
}

TEST(HistoryChart, ANarrowerChartNamesFewerDaysAndAWiderOneMoreAgain) {
  const auto shown = ChartShowing(1920, 31);
  THistoryChart& chart = *shown;
  const std::size_t wide = chart.DayNames().size();
  chart.resize(400, 300);
  Settle(chart);
  const std::size_t narrow = chart.DayNames().size();
  EXPECT_LT(narrow, wide);
  chart.resize(1920, 300);
  Settle(chart);
  EXPECT_EQ(chart.DayNames().size(), wide);
}

// Whether the band under the bars, where the day names stand, holds
// anything but the chart's background.
bool NamesDrawn(THistoryChart& chart) {
  const QImage image = chart.grab().toImage();
  const QRect plot = chart.chart()->plotArea().toAlignedRect();
  const QRect band(plot.left(), plot.bottom() + 3, plot.width(), 12);
  const QRgb background = image.pixel(band.topLeft());
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      if (image.pixel(x, y) != background) {
        return true;
      }
    }
  }
  return false;
}

TEST(HistoryChart, AnEmptyResultClearsTheChart) {
  const auto shown = ChartShowing(664, 13);
  THistoryChart& chart = *shown;
  ASSERT_FALSE(chart.DayNames().empty());
  ASSERT_TRUE(NamesDrawn(chart));
  chart.ShowDays({});
  Settle(chart);
  EXPECT_TRUE(chart.DayNames().empty());
  EXPECT_TRUE(chart.Days().empty());
  EXPECT_FALSE(NamesDrawn(chart)) << "something of the earlier days is still drawn";
}

}  // namespace
