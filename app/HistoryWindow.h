// SPDX-License-Identifier: Apache-2.0
// The History window: the recorded updates of this station's local file,
// and of the shared server where one is named, in a table with filters by
// serial, start date, outcome and station, a chart of the filtered updates
// per day, and export to CSV as nxfwflash writes it. The local file shows at
// once; the server's records come from a connection of their own on another
// thread and join the table when they arrive, or the window says that the
// server could not be reached.
#pragma once

#include <QSqlQueryModel>
#include <QString>
#include <QWidget>
#include <memory>

#include "history/HistoryBrowser.h"
#include "history/HistoryFilter.h"
#include "history/HistoryOptions.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class THistoryChart;
class THistoryRecordModel;
class TServerRecordsReader;
struct TServerRecords;

class THistoryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THistoryWindow(THistoryOptions options, QWidget* parent = nullptr);
  // A server reading still under way is left to end by itself.
  ~THistoryWindow() override;

  THistoryWindow(const THistoryWindow&) = delete;
  THistoryWindow& operator=(const THistoryWindow&) = delete;

  // The filter's controls, named as their objects.
  QLineEdit* edSerial;
  QDateEdit* deFrom;  // at its minimum: any date
  QDateEdit* deTo;
  QComboBox* cbOutcome;
  QComboBox* cbStation;  // the first item: every station
  QPushButton* btnRefresh;
  QPushButton* btnExport;
  QTableView* tvRecords;
  THistoryChart* chDays;
  QLabel* lblShown;   // how many updates the filter lets through
  QLabel* lblServer;  // the shared server's state; hidden without one
  QLabel* lblStatus;  // why the local file cannot be read, or how an export went

  // Only this device's updates (its serial text); empty: every device's.
  void SetSerialFilter(const QString& serial);
  // The filter the controls say.
  THistoryFilter Filter() const;
  // Reads the local file again and asks the server again.
  void Refresh();
  // Writes the updates the filter lets through to `path` as CSV; false when
  // the file could not be written. The window says which.
  bool ExportCsv(const QString& path);

  const THistoryRecordModel& Records() const { return *RecordModel; }
  // True while the server's records are being read.
  bool ReadingServer() const { return Reader != nullptr; }

 signals:
  // The server's answer has been taken in: its records shown, or why not.
  void serverAnswered();

 private:
  void CreateControls();
  void FitToScreen();
  void ApplyCaptions();
  void ApplyFilter();
  void FillStations();
  void StartServerReading();
  void TakeServerRecords(const TServerRecords& result);
  void ShowServerState(const QString& text, bool problem);
  void ShowStatus(const QString& text, bool problem);
  void AskExportFile();

  THistoryOptions Options;
  THistoryBrowser Browser;
  QString ServerName;   // as messages name it
  QString FileProblem;  // why the local file could not be read; empty: it could
  THistoryRecordModel* RecordModel;
  QSortFilterProxyModel* SortedRecords;
  bool SortChosen = false;  // the user clicked a column's header
  QSqlQueryModel* DailyModel;
  std::unique_ptr<TServerRecordsReader> Reader;
};
