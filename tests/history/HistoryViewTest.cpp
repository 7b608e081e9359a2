// SPDX-License-Identifier: Apache-2.0
// The History window (offscreen, the real widgets): a station's file with
// known records written by the history's own writer; the filters by serial,
// local date range, outcome and station; the chart's count of each local
// day; the CSV export byte for byte as the real nxfwflash writes it for the
// same file; a file that is no history; and a server that does not answer,
// which never keeps the file's records from showing; and the main window's
// button, Ctrl+H and the call that opens it for one device.
#include <gtest/gtest.h>
#include <QHeaderView>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <string_view>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "AppTestSupport.h"
#include "HistoryViewSupport.h"
#include "app/HistoryChart.h"
#include "app/HistoryMessages.h"
#include "app/HistoryRecordModel.h"
#include "app/HistoryWindow.h"
#include "history/HistoryOptions.h"
#include "history/UpdateHistory.h"
#include "messages/Language.h"
#include "tests/cli/Station.h"

namespace {

constexpr int AnswerWaitMs = 30000;

QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

class HistoryView : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentLanguage = LanguageEnglish;
    ASSERT_TRUE(Station.Start()) << Station.Bus.serverLog();
    Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                           QStringLiteral("[HISTORY]"), QStringLiteral("Station=bench-1")});
    ASSERT_TRUE(WriteThroughHistory(Station.HistoryFile(), Records));
  }

  std::unique_ptr<THistoryWindow> Open(const QString& server = {}) {
    auto window = std::make_unique<THistoryWindow>(ViewOptions(Station.HistoryFile(), server));
    window->show();
    return window;
  }

  // What nxfwflash lists for the same file.
  QByteArray NxfwflashCsv(const QStringList& options = {}) {
    const TStationRun run =
        Station.Run(QStringList{QStringLiteral("history"), QStringLiteral("--csv")} + options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    return run.Out.toUtf8();
  }

  TStation Station{QStringLiteral("bench-1")};
  const std::vector<TUpdateRecord> Records = BenchRecords();
};

struct TFilterCase {
  const char* Name;
  std::function<void(THistoryWindow&)> Choose;
  std::vector<int> Shown;         // places in BenchRecords(), in the table's order
  std::vector<THistoryDay> Days;  // the chart's bars
};

// Cases by their names in failure messages.
void PrintTo(const TFilterCase& c, std::ostream* out) {
  *out << c.Name;
}

QDate May(int day) {
  return QDate(2024, 5, day);
}

class HistoryViewFilter : public HistoryView, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(HistoryViewFilter, ShowsTheChosenRecordsAndCountsTheirLocalDays) {
  auto window = Open();
  GetParam().Choose(*window);
  EXPECT_EQ(ShownIds(*window), IdsOf(Records, GetParam().Shown));
  EXPECT_EQ(window->lblShown->text(),
            QString::fromStdString(FormatText(MessageText(LanguageEnglish, msgHistoryShown),
                                              static_cast<int>(GetParam().Shown.size()))));
  EXPECT_EQ(window->chDays->Days(), GetParam().Days);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, HistoryViewFilter,
    ::testing::Values(
        TFilterCase{"Everything",
                    [](THistoryWindow&) {},
                    {0, 1, 2, 3, 4, 5, 6},
                    {{May(1), 1, 1}, {May(2), 2, 0}, {May(3), 0, 0}, {May(4), 1, 2}}},
        TFilterCase{"OneSerial",
                    [](THistoryWindow& w) { w.edSerial->setText(QStringLiteral("1001")); },
                    {0, 1},
                    {{May(1), 1, 1}}},
        TFilterCase{"TextSerial",
                    [](THistoryWindow& w) { w.SetSerialFilter(QStringLiteral("FT-A1")); },
                    {5},
                    {{May(4), 1, 0}}},
        TFilterCase{"SerialIsMatchedWhole",
                    [](THistoryWindow& w) { w.edSerial->setText(QStringLiteral("100")); },
                    {},
                    {}},
        // Bound as a value, never read as SQL: it names no device.
        TFilterCase{
            "SerialThatReadsAsSql",
            [](THistoryWindow& w) { w.edSerial->setText(QStringLiteral("1001' OR '1'='1")); },
            {},
            {}},
        TFilterCase{"Failed",
                    [](THistoryWindow& w) { w.cbOutcome->setCurrentIndex(2); },
                    {1, 4, 6},
                    {{May(1), 0, 1}, {May(2), 0, 0}, {May(3), 0, 0}, {May(4), 0, 2}}},
        TFilterCase{"Succeeded",
                    [](THistoryWindow& w) { w.cbOutcome->setCurrentIndex(1); },
                    {0, 2, 3, 5},
                    {{May(1), 1, 0}, {May(2), 2, 0}, {May(3), 0, 0}, {May(4), 1, 0}}},
        TFilterCase{"Station",
                    [](THistoryWindow& w) {
                      w.cbStation->setCurrentIndex(
                          w.cbStation->findText(QStringLiteral("bench-2")));
                    },
                    {3, 5},
                    {{May(2), 1, 0}, {May(3), 0, 0}, {May(4), 1, 0}}},
        // The record started at 21:00 UTC on May 1st belongs to the bench's May 2nd.
        TFilterCase{"OneLocalDay",
                    [](THistoryWindow& w) {
                      w.deFrom->setDate(May(2));
                      w.deTo->setDate(May(2));
                    },
                    {2, 3},
                    {{May(2), 2, 0}}},
        TFilterCase{"RangeWithoutUpdatesAtItsEnds",
                    [](THistoryWindow& w) {
                      w.deFrom->setDate(QDate(2024, 4, 30));
                      w.deTo->setDate(May(3));
                    },
                    {0, 1, 2, 3},
                    {{QDate(2024, 4, 30), 0, 0}, {May(1), 1, 1}, {May(2), 2, 0}, {May(3), 0, 0}}},
        TFilterCase{"FromADay",
                    [](THistoryWindow& w) { w.deFrom->setDate(May(4)); },
                    {4, 5, 6},
                    {{May(4), 1, 2}}},
        TFilterCase{
            "ToADay", [](THistoryWindow& w) { w.deTo->setDate(May(1)); }, {0, 1}, {{May(1), 1, 1}}},
        TFilterCase{"StationAndOutcome",
                    [](THistoryWindow& w) {
                      w.cbStation->setCurrentIndex(
                          w.cbStation->findText(QStringLiteral("bench-1")));
                      w.cbOutcome->setCurrentIndex(2);
                    },
                    {1, 4, 6},
                    {{May(1), 0, 1}, {May(2), 0, 0}, {May(3), 0, 0}, {May(4), 0, 2}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HistoryView, ShowsLocalTimesAndOutcomesInWords) {
  auto window = Open();
  const THistoryRecordModel& model = window->Records();
  const int started = model.record().indexOf(QStringLiteral("started_at"));
  const int result = model.record().indexOf(QStringLiteral("result_code"));
  ASSERT_EQ(model.rowCount(), 7);
  // 21:00 UTC is 02:00 the next day at UTC+5.
  EXPECT_EQ(model.index(2, started).data().toString(), QStringLiteral("2024-05-02 02:00:00"));
  EXPECT_EQ(model.index(0, result).data().toString(), English(msgHistoryOk));
  EXPECT_EQ(model.index(1, result).data().toString(), QStringLiteral("Error 5"));
  EXPECT_NE(model.index(0, result).data(Qt::ForegroundRole),
            model.index(1, result).data(Qt::ForegroundRole));
  // "Firmware written" only where the update wrote it; the export keeps the
  // image's version on every row.
  const int written = model.record().indexOf(QStringLiteral("image_version"));
  EXPECT_FALSE(model.index(0, written).data().toString().isEmpty());
  EXPECT_EQ(model.index(1, written).data().toString(), QString());
  EXPECT_FALSE(model.index(1, written).data(Qt::EditRole).toString().isEmpty());
  EXPECT_EQ(model.headerData(started, Qt::Horizontal).toString(), English(msgHistoryStarted));
  // The ids and hashes are for the export only.
  EXPECT_TRUE(
      window->tvRecords->isColumnHidden(model.record().indexOf(QStringLiteral("record_id"))));
  EXPECT_FALSE(window->tvRecords->isColumnHidden(started));
  EXPECT_EQ(window->cbStation->count(), 3);  // every station, bench-1, bench-2
}

// The rows as the table shows them, top down: the ids.
QStringList ViewIds(const THistoryWindow& window) {
  const QAbstractItemModel* view = window.tvRecords->model();
  const int column = window.Records().record().indexOf(QStringLiteral("record_id"));
  QStringList ids;
  for (int row = 0; row < view->rowCount(); ++row) {
    ids << view->index(row, column).data().toString();
  }
  return ids;
}

TEST_F(HistoryView, OpensNewestFirstSortsByAClickedColumnAndClosesOnEscOrCtrlW) {
  auto window = Open();
  QStringList newestFirst = ShownIds(*window);
  std::reverse(newestFirst.begin(), newestFirst.end());
  EXPECT_EQ(ViewIds(*window), newestFirst) << "the newest record on top";

  // A click on the serial column's header sorts by it, a second the other way.
  const int serial = window->Records().record().indexOf(QStringLiteral("serial_text"));
  ASSERT_GE(serial, 0);
  QHeaderView* header = window->tvRecords->horizontalHeader();
  const auto clickHeader = [&] {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(serial) + 5, header->height() / 2));
  };
  clickHeader();
  const QAbstractItemModel* view = window->tvRecords->model();
  QStringList serials;
  for (int row = 0; row < view->rowCount(); ++row) {
    serials << view->index(row, serial).data(Qt::EditRole).toString();
  }
  QStringList sorted = serials;
  std::sort(sorted.begin(), sorted.end());
  if (header->sortIndicatorOrder() == Qt::DescendingOrder) {
    std::reverse(sorted.begin(), sorted.end());
  }
  EXPECT_EQ(serials, sorted);
  // Refreshing keeps the user's order.
  window->Refresh();
  EXPECT_EQ(header->sortIndicatorSection(), serial);

  // It fits on the screen, and Esc and Ctrl+W close it.
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_LE(window->width(), screen.width());
  EXPECT_LE(window->height(), screen.height());
  for (const auto& keys : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers{}},
                           std::pair{Qt::Key_W, Qt::KeyboardModifiers{Qt::ControlModifier}}}) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window->tvRecords, keys.first, keys.second);
    EXPECT_FALSE(window->isVisible()) << keys.first;
  }
}

struct TExportCase {
  const char* Name;
  std::function<void(THistoryWindow&)> Choose;
  QStringList NxfwflashOptions;
  bool WithFormula;  // the record whose texts a spreadsheet would take for formulas is in
};

void PrintTo(const TExportCase& c, std::ostream* out) {
  *out << c.Name;
}

class HistoryViewExport : public HistoryView, public ::testing::WithParamInterface<TExportCase> {};

TEST_P(HistoryViewExport, WritesWhatNxfwflashWritesForTheSameRecords) {
  auto window = Open();
  GetParam().Choose(*window);
  const QString path = Station.Path(QStringLiteral("export.csv"));
  ASSERT_TRUE(window->ExportCsv(path)) << window->lblStatus->text().toStdString();
  const QByteArray expected = NxfwflashCsv(GetParam().NxfwflashOptions);
  EXPECT_EQ(FileBytes(path), expected);
  // The formula guard and the quoting are there, not a plain copy of the texts.
  EXPECT_EQ(expected.contains("'=cmd|"), GetParam().WithFormula);
  EXPECT_EQ(expected.contains("\"NX \"\"7\"\", b\""), GetParam().WithFormula);
  EXPECT_TRUE(window->lblStatus->text().endsWith(path + QLatin1Char('"')))
      << window->lblStatus->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Exports, HistoryViewExport,
    ::testing::Values(TExportCase{"Everything", [](THistoryWindow&) {}, {}, true},
                      TExportCase{"FailedOfOneDevice",
                                  [](THistoryWindow& w) {
                                    w.edSerial->setText(QStringLiteral("1001"));
                                    w.cbOutcome->setCurrentIndex(2);
                                  },
                                  {QStringLiteral("--serial"), QStringLiteral("1001"),
                                   QStringLiteral("--failed")},
                                  false},
                      TExportCase{
                          "FromADay",
                          [](THistoryWindow& w) { w.deFrom->setDate(May(2)); },
                          // Local midnight of May 2nd at UTC+5.
                          {QStringLiteral("--since"), QStringLiteral("2024-05-01T19:00:00Z")},
                          true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HistoryView, AnExportThatCannotBeWrittenSaysSoAndLeavesTheOldFile) {
  auto window = Open();
  const QString path = Station.Path(QStringLiteral("kept.csv"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
  }
  // A file in a folder that is not there.
  const QString missing = Station.Path(QStringLiteral("no-such-folder/export.csv"));
  EXPECT_FALSE(window->ExportCsv(missing));
  EXPECT_TRUE(window->lblStatus->text().startsWith(QStringLiteral("The file \"") + missing +
                                                   QStringLiteral("\" cannot be written: ")))
      << window->lblStatus->text().toStdString();
  EXPECT_EQ(FileBytes(path), QByteArray("old\r\n"));
}

TEST_F(HistoryView, AFileThatIsNoHistorySaysSoAndShowsNothing) {
  const QString file = Station.Path(QStringLiteral("not-a-history.sqlite"));
  {
    QFile junk(file);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
  }
  THistoryWindow window(ViewOptions(file));
  window.show();
  EXPECT_EQ(window.Records().rowCount(), 0);
  EXPECT_TRUE(window.lblStatus->isVisible());
  EXPECT_TRUE(window.lblStatus->text().startsWith(QStringLiteral("The update history \"") + file +
                                                  QStringLiteral("\" cannot be read: ")))
      << window.lblStatus->text().toStdString();
  EXPECT_EQ(FileBytes(file), QByteArray(4096, 'x'));
}

TEST_F(HistoryView, AServerThatDoesNotAnswerKeepsNothingFromShowing) {
  // It takes connections and never says a word.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString server = QStringLiteral(
                             "host=127.0.0.1 port=%1 dbname=history user=station "
                             "sslmode=disable connect_timeout=2")
                             .arg(silent.serverPort());
  auto window = Open(server);
  // The file's records are there at once, while the server is still asked.
  EXPECT_EQ(ShownIds(*window), IdsOf(Records, {0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(window->ReadingServer());
  EXPECT_TRUE(window->lblServer->text().startsWith(QStringLiteral("Reading the records")))
      << window->lblServer->text().toStdString();
  QSignalSpy answered(window.get(), &THistoryWindow::serverAnswered);
  ASSERT_TRUE(answered.wait(AnswerWaitMs));
  EXPECT_FALSE(window->ReadingServer());
  EXPECT_TRUE(window->lblServer->text().contains(QStringLiteral("could not be reached")))
      << window->lblServer->text().toStdString();
  EXPECT_EQ(ShownIds(*window), IdsOf(Records, {0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(HistoryView, ADateBoxAtAnyDateOpensItsCalendarAtThisMonth) {
  auto window = Open();
  QDateEdit* box = window->deFrom;
  EXPECT_EQ(box->text(), English(msgHistoryAnyDate));
  // The arrow at the box's right opens the calendar.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
  QCalendarWidget* calendar = box->calendarWidget();
  ASSERT_TRUE(QTest::qWaitFor([calendar] { return calendar->isVisible(); }, 5000));
  EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());
  EXPECT_EQ(calendar->monthShown(), QDate::currentDate().month());
  // A day picked there is the filter's first day.
  calendar->setSelectedDate(May(4));
  emit calendar->activated(May(4));
  EXPECT_EQ(box->date(), May(4));
  EXPECT_EQ(ShownIds(*window), IdsOf(Records, {4, 5, 6}));
}

TEST_F(HistoryView, ADateTypedWholeIsTheFiltersDate) {
  struct TTypedDate {
    const char* Name;
    std::optional<QDate> Before;      // the box's date first; none: any date
    const char* Typed;                // after Ctrl+A; "\b" is Backspace
    std::optional<QDate> After;       // none: any date
    Qt::Key Ending = Qt::Key_Return;  // Tab: the box is left
  };
  const TTypedDate cases[] = {
      {"WithDashesOverAnyDate", std::nullopt, "2024-05-04", May(4)},
      {"WithoutDashesOverAnyDate", std::nullopt, "20240504", May(4)},
      {"ShortPartsOverAnyDate", std::nullopt, "2024-5-4", May(4)},
      {"OverADate", May(2), "2024-05-04", May(4)},
      {"CorrectedWithBackspace", std::nullopt, "2024-05-05\b4", May(4)},
      {"NoDateLeavesAnyDate", std::nullopt, "2024-13-40", std::nullopt},
      {"NoDateLeavesTheDate", May(2), "2024-02-30", May(2)},
      {"TakenWhenTheBoxIsLeft", std::nullopt, "2024-05-04", May(4), Qt::Key_Tab},
  };
  auto window = Open();
  QApplication::setActiveWindow(window.get());
  QDateEdit* box = window->deFrom;
  for (const TTypedDate& c : cases) {
    SCOPED_TRACE(c.Name);
    box->setDate(c.Before.value_or(box->minimumDate()));
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 1000));
    QSignalSpy changed(box, &QDateEdit::dateChanged);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    for (const char key : std::string_view(c.Typed)) {
      if (key == '\b') {
        QTest::keyClick(box, Qt::Key_Backspace);
      } else {
        QTest::keyClicks(box, QString(QLatin1Char(key)));
      }
    }
    EXPECT_EQ(changed.count(), 0) << "the filter waits for the whole date";
    QTest::keyClick(box, c.Ending);
    EXPECT_EQ(box->date(), c.After.value_or(box->minimumDate()));
    EXPECT_EQ(box->text(), c.After ? c.After->toString(Qt::ISODate) : English(msgHistoryAnyDate));
    if (c.After == May(4)) {
      // Once: the records are read again once for the new date.
      EXPECT_EQ(changed.count(), 1);
      EXPECT_EQ(ShownIds(*window), IdsOf(Records, {4, 5, 6}));
    }
  }
}

TEST_F(HistoryView, RefreshShowsUpdatesRecordedWhileItWasOpen) {
  auto window = Open();
  window->cbStation->setCurrentIndex(window->cbStation->findText(QStringLiteral("bench-2")));
  ASSERT_EQ(ShownIds(*window), IdsOf(Records, {3, 5}));
  const TUpdateRecord later =
      RecordAt(QStringLiteral("1004"), "2024-05-05T09:00", 0, QStringLiteral("bench-2"));
  const TUpdateRecord newStation =
      RecordAt(QStringLiteral("1005"), "2024-05-05T09:30", 3, QStringLiteral("bench-3"));
  ASSERT_TRUE(WriteThroughHistory(Station.HistoryFile(), {later, newStation}));
  QTest::mouseClick(window->btnRefresh, Qt::LeftButton);
  // The chosen station stays chosen, and the new one can be chosen.
  EXPECT_EQ(window->cbStation->currentText(), QStringLiteral("bench-2"));
  EXPECT_EQ(ShownIds(*window), IdsOf(Records, {3, 5}) << later.Id);
  EXPECT_NE(window->cbStation->findText(QStringLiteral("bench-3")), -1);
  EXPECT_EQ(window->chDays->Days().back(), (THistoryDay{QDate(2024, 5, 5), 1, 0}));
}

TEST_F(HistoryView, ClosingItDoesNotWaitForASilentServer) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  auto window = Open(QStringLiteral("host=127.0.0.1 port=%1 dbname=history user=station "
                                    "sslmode=disable connect_timeout=2")
                         .arg(silent.serverPort()));
  ASSERT_TRUE(window->ReadingServer());
  ASSERT_TRUE(silent.waitForNewConnection(AnswerWaitMs));
  QTcpSocket* connection = silent.nextPendingConnection();
  ASSERT_NE(connection, nullptr);
  window.reset();
  // Gone while the reader still waits on the server for its answer: left
  // to end by itself.
  EXPECT_TRUE(TUpdateHistory::ThreadLeftRunning());
  // The reader gives up at its time limit, and ends by itself.
  EXPECT_TRUE(QTest::qWaitFor([] { return !TUpdateHistory::ThreadLeftRunning(); }, AnswerWaitMs));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HistoryView, APasswordInTheServerTextIsRefusedAndNeverUsed) {
  auto window = Open(QStringLiteral("host=127.0.0.1 dbname=history password=secret"));
  EXPECT_FALSE(window->ReadingServer());
  EXPECT_TRUE(window->lblServer->isVisible());
  EXPECT_FALSE(window->lblServer->text().contains(QStringLiteral("secret")));
  EXPECT_EQ(ShownIds(*window).size(), 7);
}

}  // namespace

namespace {

// The main window's ways in: its button and Ctrl+H open the window over the
// program's own history file, and a device's serial opens it filtered.
class MainWindowHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                          QStringLiteral("[HISTORY]"), QStringLiteral("Station=bench-1")});
    ASSERT_TRUE(WriteThroughHistory(ReadHistoryOptions(Folder.Paths()).File, Records));
    Test = MakeTestWindow(Folder);
    Test->Show();
  }

  TTestFolder Folder;
  const std::vector<TUpdateRecord> Records = BenchRecords();
  std::unique_ptr<TTestWindow> Test;
};

TEST_F(MainWindowHistory, TheButtonOpensTheRecordedUpdates) {
  TMainForm& window = *Test->Window;
  EXPECT_EQ(window.btnHistory->text(), English(msgHistoryButton));
  EXPECT_EQ(window.HistoryWindow(), nullptr);
  QTest::mouseClick(window.btnHistory, Qt::LeftButton);
  ASSERT_NE(window.HistoryWindow(), nullptr);
  EXPECT_TRUE(window.HistoryWindow()->isVisible());
  EXPECT_TRUE(window.HistoryWindow()->isWindow());
  EXPECT_EQ(window.HistoryWindow()->windowTitle(), English(msgHistoryTitle));
  EXPECT_EQ(ShownIds(*window.HistoryWindow()), IdsOf(Records, {0, 1, 2, 3, 4, 5, 6}));
  // The History window never keeps the program running after the main one.
  EXPECT_FALSE(window.HistoryWindow()->testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(MainWindowHistory, CtrlHOpensItAndADeviceSerialFiltersIt) {
  TMainForm& window = *Test->Window;
  window.activateWindow();
  QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
  ASSERT_NE(window.HistoryWindow(), nullptr);
  EXPECT_TRUE(window.HistoryWindow()->isVisible());
  THistoryWindow* history = window.HistoryWindow();

  window.ShowHistory(QStringLiteral("1002"));
  EXPECT_EQ(window.HistoryWindow(), history);  // the same window, brought up to date
  EXPECT_EQ(history->edSerial->text(), QStringLiteral("1002"));
  EXPECT_EQ(ShownIds(*history), IdsOf(Records, {2, 3}));
  window.ShowHistory();
  EXPECT_EQ(ShownIds(*history).size(), 7);
}

}  // namespace
