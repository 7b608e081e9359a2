// SPDX-License-Identifier: Apache-2.0
// The log's filter while real updates run: the write threads' "Part N of M"
// lines stay out of a view that hides them (and in the daily file), the
// newest line shown stays whole in view, and a double click on a device's
// panel shows that device's lines only.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "devices/DevicePanel.h"

namespace {

// "Part N of M" after the device column and the elapsed time.
const QRegularExpression PartLine(QStringLiteral("\\t\\(\\s*\\d+\\)\\tPart \\d+ of \\d+$"));

QStringList ShownRows(const TLogView& view) {
  QStringList rows;
  for (int row = 0; row < view.RowCount(); ++row) {
    rows << view.LineText(view.RowLine(row));
  }
  return rows;
}

bool LastRowWhole(const TLogView& view) {
  if (view.RowCount() == 0) {
    return false;
  }
  const QRect rect = view.LineRect(view.RowLine(view.RowCount() - 1));
  return !rect.isNull() && rect.top() >= 0 && rect.bottom() < view.viewport()->height();
}

QString DailyLogText(const QString& folder) {
  const QDir logs(QDir(folder).filePath(QStringLiteral("Logs")));
  const QStringList files = logs.entryList(QDir::Files);
  if (files.size() != 1) {
    return {};
  }
  QFile file(logs.filePath(files.front()));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll().mid(2);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

using LogFilterUpdates = TUpdateTest;

TEST_F(LogFilterUpdates, PartLinesStayOutOfTheViewAndInTheFile) {
  // Log file on; a small window, so the log is short.
  StartCarried({QStringLiteral("MainForm=0,0,664,456,0,165,1,0")});
  ASSERT_TRUE(PlugAndAdopt("6301"));
  ASSERT_TRUE(PlugAndAdopt("6302"));
  TLogView& view = *(*Window)->reLog;
  QToolButton* toggle = view.FilterButton();
  QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
  ASSERT_EQ(view.Filter(), (TLogFilter{TLogFilterMode::WithoutPartLines, {}}));

  ClickUpdate(6301);
  ClickUpdate(6302);
  ASSERT_TRUE(WaitForUpdates(2));
  ProcessEvents();
  const int partLines = static_cast<int>(Log().filter(PartLine).size());
  ASSERT_GT(partLines, 20) << "the updates wrote their parts";
  EXPECT_TRUE(ShownRows(view).filter(PartLine).isEmpty());
  EXPECT_EQ(view.RowCount(), view.LineCount() - partLines);
  // What the threads wrote besides their parts is all there.
  EXPECT_TRUE(ShownRows(view).contains(Log()[FindLine(6301, Timed(25))]));
  EXPECT_TRUE(ShownRows(view).contains(Log()[FindLine(6302, Timed(25))]));
  EXPECT_TRUE(LastRowWhole(view));
  EXPECT_EQ(view.RowLine(view.RowCount() - 1), view.LineCount() - 1);

  const QString file = DailyLogText(Folder.Path());
  EXPECT_EQ(file.split(QStringLiteral("\r\n")).filter(PartLine).size(), partLines);
}

TEST_F(LogFilterUpdates, ADoubleClickOnAPanelShowsThatDevicesLines) {
  StartCarried({QStringLiteral("MainForm=0,0,1024,768,0,165,0,0")});
  ASSERT_TRUE(PlugAndAdopt("6311"));
  ASSERT_TRUE(PlugAndAdopt("6312"));
  ClickUpdate(6311);
  ClickUpdate(6312);
  ASSERT_TRUE(WaitForUpdates(2));
  ProcessEvents();

  TFWLoaderDevGroup* panel = Panel(6312);
  ASSERT_NE(panel, nullptr);
  // On the panel's serial value, a label of it.
  QTest::mouseDClick(panel->SerialValue, Qt::LeftButton);
  ProcessEvents();
  const TLogView& view = *(*Window)->reLog;
  ASSERT_EQ(view.Filter(), (TLogFilter{TLogFilterMode::OneDevice, "6312"}));
  const QString column = QString::fromStdString(LogDeviceColumn(6312));
  const QStringList shown = ShownRows(view);
  EXPECT_EQ(shown, Log().filter(QRegularExpression(QStringLiteral("^") +
                                                   QRegularExpression::escape(column))));
  EXPECT_FALSE(shown.filter(PartLine).isEmpty()) << "its parts are its lines too";
  EXPECT_TRUE(LastRowWhole(view));
}

}  // namespace
