// SPDX-License-Identifier: Apache-2.0
#include "app/HistoryWindow.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QSqlRecord>
#include <QTableView>
#include <QTextStream>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

#include "app/HistoryChart.h"
#include "app/HistoryDateBox.h"
#include "app/HistoryMessages.h"
#include "app/HistoryRecordModel.h"
#include "history/HistoryCsv.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "history/ServerRecordsReader.h"
#include "history/UpdateHistory.h"
#include "messages/Language.h"

namespace {

// A date box at this date means any date.
const QDate AnyDate(2000, 1, 1);

// The size asked for at first. FitToScreen may cut it, and the splitter starts with half of this
// height for the table and half for the chart.
constexpr int WindowWidth = 960;
constexpr int WindowHeight = 640;
// What a date box needs beside its text: frame, margins and the drop-down arrow.
constexpr int DateBoxArrowRoom = 40;
// The serial box shows a serial of this many characters whole.
constexpr int SerialBoxCharacters = 12;

QString Text(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

// The values go to FormatMessage as they come, so callers turn a QString into a std::string first.
template <class... Args>
QString Format(int message, const Args&... args) {
  return QString::fromStdString(FormatMessage(message, args...));
}

// Hands the control back, so that it can be named where it is created. ApplyCaptions finds the
// filter labels by these names.
template <class T>
T* Named(T* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// A box at "any date" opens its calendar at this month, not at the month
// that stands for any date.
class TCalendarAtToday : public QObject {
 public:
  // The box is the parent and so owns the filter, which keeps Box valid for as long as the filter
  // lives.
  TCalendarAtToday(QDateEdit* box) : QObject(box), Box(box) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && Box->date() == AnyDate) {
      const QDate today = QDate::currentDate();
      // Only the page turns; the selected date stays, so opening the calendar does not change the
      // filter.
      static_cast<QCalendarWidget*>(watched)->setCurrentPage(today.year(), today.month());
    }
    // The calendar still gets its show event; the filter only acts ahead of it.
    return false;
  }

 private:
  QDateEdit* Box;
};

QDateEdit* NewDateBox(QWidget* parent, const char* name) {
  auto* box = Named(new THistoryDateBox(parent), name);
  box->setCalendarPopup(true);
  // Qt shows the special value text while a box stands at its minimum date, so AnyDate has to be
  // the minimum for "any date" to appear.
  box->setMinimumDate(AnyDate);
  box->setDate(AnyDate);
  box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // The filter follows a finished date, not every key typed on the way.
  box->setKeyboardTracking(false);
  box->calendarWidget()->installEventFilter(new TCalendarAtToday(box));
  return box;
}

std::optional<QDate> ChosenDate(const QDateEdit* box) {
  return box->date() == AnyDate ? std::nullopt : std::optional<QDate>(box->date());
}

// An empty style sheet takes the red of an earlier problem away again.
void SetTone(QLabel* label, bool problem) {
  label->setStyleSheet(problem ? QStringLiteral("color: rgb(200, 0, 0)") : QString());
}

}  // namespace

// The controls come first because the later steps write to them. A file that does not open is
// remembered in FileProblem and the window goes on, since the server may still have records. The
// file's records are shown at once; the server's join them when the reader has finished, in
// TakeServerRecords.
THistoryWindow::THistoryWindow(THistoryOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), Options(std::move(options)) {
  setObjectName(QStringLiteral("HistoryWindow"));
  CreateControls();
  ApplyCaptions();
  QString error;
  if (!Browser.Open(Options.File, error)) {
    FileProblem =
        Format(msgHistoryFileUnreadable, Options.File.toStdString(), OneLine(error).toStdString());
  }
  FillStations();
  ApplyFilter();
  StartServerReading();
}

void THistoryWindow::FitToScreen() {
  // The designed size where the screen takes it, else what the screen has:
  // the count, the buttons and the server line stay on it.
  QSize size(WindowWidth, WindowHeight);
  // With no screen to ask, the designed size stands.
  if (const QScreen* screen =
          parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
    // Width and height are cut separately. A free area of 1024 by 600 leaves 922 by 540, so both
    // shrink; one of 1920 by 1040 leaves 1728 by 936, and the window keeps its 960 by 640.
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    size = size.boundedTo(room);
  }
  resize(size);
}

THistoryWindow::~THistoryWindow() {
  if (Reader != nullptr) {
    // Its answer goes nowhere now; a server that does not answer must not
    // hold the program up.
    Reader->disconnect(this);
    // release() gives the thread up before the unique_ptr could destroy it; Qt ends the program
    // when a QThread is destroyed while it runs.
    TUpdateHistory::LeaveRunning(Reader.release());
  }
}

void THistoryWindow::CreateControls() {
  FitToScreen();
  // Esc and Ctrl+W close it, as its title bar does.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
  auto* filters = new QHBoxLayout;
  // Puts a label and its control into the filter row, in the order of the calls below. The label
  // gets no text yet, only the name by which ApplyCaptions finds it.
  auto caption = [this, filters](const char* name, QWidget* control) {
    auto* label = Named(new QLabel(this), name);
    label->setBuddy(control);
    filters->addWidget(label);
    filters->addWidget(control);
  };
  edSerial = Named(new QLineEdit(this), "edSerial");
  edSerial->setClearButtonEnabled(true);
  caption("lblSerial", edSerial);
  deFrom = NewDateBox(this, "deFrom");
  caption("lblFrom", deFrom);
  deTo = NewDateBox(this, "deTo");
  caption("lblTo", deTo);
  cbOutcome = Named(new QComboBox(this), "cbOutcome");
  // Three empty entries that ApplyCaptions fills. Filter() reads the choice by position, so the
  // order any, succeeded, failed must be the same in both.
  for (int i = 0; i < 3; ++i) {
    cbOutcome->addItem(QString());
  }
  caption("lblOutcome", cbOutcome);
  cbStation = Named(new QComboBox(this), "cbStation");
  // Entry 0 stands for any station. FillStations replaces only the entries after it.
  cbStation->addItem(QString());
  cbStation->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  caption("lblStation", cbStation);
  filters->addStretch(1);
  btnRefresh = Named(new QPushButton(this), "btnRefresh");
  btnExport = Named(new QPushButton(this), "btnExport");

  RecordModel = new THistoryRecordModel(this);
  DailyModel = new QSqlQueryModel(this);
  tvRecords = Named(new QTableView(this), "tvRecords");
  // Sorted by any column the user clicks, on the stored values (times in UTC
  // text, numbers as numbers); newest first until then.
  SortedRecords = new QSortFilterProxyModel(this);
  SortedRecords->setSourceModel(RecordModel);
  SortedRecords->setSortRole(Qt::EditRole);
  tvRecords->setModel(SortedRecords);
  tvRecords->setSortingEnabled(true);
  // Listens for clicks and not for changes of the sort order, because ApplyFilter sorts too and
  // would otherwise count as the user's choice.
  connect(tvRecords->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this] { SortChosen = true; });
  tvRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvRecords->setWordWrap(false);
  tvRecords->verticalHeader()->hide();
  tvRecords->horizontalHeader()->setStretchLastSection(true);
  chDays = new THistoryChart(this);

  auto* split = Named(new QSplitter(Qt::Vertical, this), "splHistory");
  split->addWidget(tvRecords);
  split->addWidget(chDays);
  split->setChildrenCollapsible(false);
  split->setSizes({WindowHeight / 2, WindowHeight / 2});

  lblShown = Named(new QLabel(this), "lblShown");
  lblServer = Named(new QLabel(this), "lblServer");
  lblServer->setWordWrap(true);
  lblServer->hide();
  lblStatus = Named(new QLabel(this), "lblStatus");
  lblStatus->setWordWrap(true);
  lblStatus->hide();
  for (QLabel* label : {lblServer, lblStatus}) {
    // File names and error texts end up in these labels; left to itself, a QLabel would take a
    // text that looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  // The count and the actions under the table, where they leave the filter
  // row its room in both languages.
  auto* actions = new QHBoxLayout;
  actions->addWidget(lblShown, 1);
  actions->addWidget(btnRefresh);
  actions->addWidget(btnExport);

  auto* column = new QVBoxLayout(this);
  column->addLayout(filters);
  column->addWidget(split, 1);
  column->addLayout(actions);
  column->addWidget(lblServer);
  column->addWidget(lblStatus);

  // Connected last: ApplyFilter needs the table, the chart and the labels, and setting start
  // values above must not run a query before the file is open.
  connect(edSerial, &QLineEdit::textChanged, this, &THistoryWindow::ApplyFilter);
  connect(deFrom, &QDateEdit::dateChanged, this, &THistoryWindow::ApplyFilter);
  connect(deTo, &QDateEdit::dateChanged, this, &THistoryWindow::ApplyFilter);
  connect(cbOutcome, &QComboBox::currentIndexChanged, this, &THistoryWindow::ApplyFilter);
  connect(cbStation, &QComboBox::currentIndexChanged, this, &THistoryWindow::ApplyFilter);
  connect(btnRefresh, &QPushButton::clicked, this, &THistoryWindow::Refresh);
  connect(btnExport, &QPushButton::clicked, this, &THistoryWindow::AskExportFile);
}

// Changes the texts of entries already there and adds none, so it can run again without touching
// the chosen filter.
void THistoryWindow::ApplyCaptions() {
  setWindowTitle(Text(msgHistoryTitle));
  const std::pair<const char*, int> captions[] = {
      {"lblSerial", msgHistorySerial},   {"lblFrom", msgHistoryFrom},       {"lblTo", msgHistoryTo},
      {"lblOutcome", msgHistoryOutcome}, {"lblStation", msgHistoryStation},
  };
  for (const auto& [name, message] : captions) {
    // The result is used unchecked, so each name in the list must be one that CreateControls gave
    // to a label.
    findChild<QLabel*>(QLatin1String(name))->setText(Text(message));
  }
  for (QDateEdit* box : {deFrom, deTo}) {
    box->setSpecialValueText(Text(msgHistoryAnyDate));
    // Room for the longer of a date and "any date", beside the arrow.
    const QFontMetrics metrics(box->font());
    const int text = std::max(metrics.horizontalAdvance(Text(msgHistoryAnyDate)),
                              metrics.horizontalAdvance(QStringLiteral("8888-88-88")));
    box->setMinimumWidth(text + DateBoxArrowRoom);
  }
  edSerial->setMinimumWidth(QFontMetrics(edSerial->font()).horizontalAdvance(QLatin1Char('8')) *
                            SerialBoxCharacters);
  cbOutcome->setItemText(0, Text(msgHistoryAnyOutcome));
  cbOutcome->setItemText(1, Text(msgHistorySucceeded));
  cbOutcome->setItemText(2, Text(msgHistoryFailed));
  cbStation->setItemText(0, Text(msgHistoryAnyStation));
  btnRefresh->setText(Text(msgHistoryRefresh));
  btnExport->setText(Text(msgHistoryExport));
  chDays->ApplyCaptions();
}

void THistoryWindow::SetSerialFilter(const QString& serial) {
  // The box's own change signal runs the filter; setting the text it already has does nothing.
  edSerial->setText(serial);
}

// Builds the filter afresh from the controls at each call, so the table, the chart and an export
// go by the same rules. A control left at "any" adds no condition.
THistoryFilter THistoryWindow::Filter() const {
  THistoryFilter filter;
  const QString serial = edSerial->text().trimmed();
  if (!serial.isEmpty()) {
    filter.Serials << serial;
  }
  // The boxes name local days; the records start in UTC.
  if (const auto from = ChosenDate(deFrom)) {
    filter.Since = from->startOfDay().toUTC();
  }
  if (const auto to = ChosenDate(deTo)) {
    // The limit is the start of the day after, so the chosen day counts whole. One hour ahead of
    // UTC, 2026-12-01 gives 23:00 UTC on that day. Adding the day before taking its start also
    // holds on days of 23 or 25 hours.
    filter.Before = to->addDays(1).startOfDay().toUTC();
  }
  constexpr THistoryOutcome Outcomes[] = {THistoryOutcome::Any, THistoryOutcome::Succeeded,
                                          THistoryOutcome::Failed};
  // A box with nothing selected has index -1, which the clamp turns into any outcome.
  filter.Outcome = Outcomes[std::clamp(cbOutcome->currentIndex(), 0, 2)];
  if (cbStation->currentIndex() > 0) {
    filter.Stations << cbStation->currentText();
  }
  return filter;
}

// Runs both queries with one filter, so the table and the chart agree. Station entries are not
// touched here; where they may have changed, FillStations has to run first.
void THistoryWindow::ApplyFilter() {
  const THistoryFilter filter = Filter();
  RecordModel->setQuery(Browser.Records(filter));
  // The model may load its rows in batches. The count below and the sorting need them all.
  while (RecordModel->canFetchMore()) {
    RecordModel->fetchMore();
  }
  // Done after each query, as the columns are known only from its result.
  for (int section = 0; section < RecordModel->columnCount(); ++section) {
    tvRecords->setColumnHidden(section, !RecordModel->Shown(section));
  }
  if (!SortChosen) {
    // Each new filter goes back to newest first until a header is clicked. Without a started_at
    // column the index is -1, which means no sorting.
    tvRecords->sortByColumn(RecordModel->record().indexOf(QStringLiteral("started_at")),
                            Qt::DescendingOrder);
  }
  tvRecords->resizeColumnsToContents();
  DailyModel->setQuery(Browser.DailyCounts(filter));
  while (DailyModel->canFetchMore()) {
    DailyModel->fetchMore();
  }
  // Gets the local days as chosen, not the filter's UTC times, so that days without updates are
  // drawn up to the chosen ends.
  chDays->ShowDays(HistoryDays(*DailyModel, ChosenDate(deFrom), ChosenDate(deTo)));
  lblShown->setText(Format(msgHistoryShown, RecordModel->rowCount()));
  // Set again each time, so a problem with the file comes back after an export's message has taken
  // its place.
  if (!FileProblem.isEmpty()) {
    ShowStatus(FileProblem, true);
  }
}

// Rebuilds the list and keeps the choice by its text, since positions shift as stations come and
// go. Signals are blocked because removing the chosen entry would run the filter halfway through;
// callers run ApplyFilter themselves afterwards.
void THistoryWindow::FillStations() {
  const QString chosen = cbStation->currentIndex() > 0 ? cbStation->currentText() : QString();
  const QSignalBlocker quiet(cbStation);
  while (cbStation->count() > 1) {
    cbStation->removeItem(1);
  }
  cbStation->addItems(Browser.Stations());
  const int again = chosen.isEmpty() ? -1 : cbStation->findText(chosen);
  // Position 0 is the "any station" entry and never counts as a station found.
  if (again > 0) {
    cbStation->setCurrentIndex(again);
  } else if (!chosen.isEmpty()) {
    // A station the records no longer name stays chosen, with nothing shown.
    cbStation->addItem(chosen);
    cbStation->setCurrentIndex(cbStation->count() - 1);
  } else {
    cbStation->setCurrentIndex(0);
  }
}

// The station box is filled before the filter reads it. The file's records show at once, without
// waiting for the server.
void THistoryWindow::Refresh() {
  FillStations();
  ApplyFilter();
  StartServerReading();
}

void THistoryWindow::StartServerReading() {
  // One reading at a time: a refresh during a reading waits for the answer already on its way.
  if (Reader != nullptr) {
    return;
  }
  const TParsedServerAddress server = ParseServerAddress(Options.ServerText);
  if (const auto line = ServerAddressProblemLine(server, Options.File)) {
    ShowServerState(QString::fromStdString(*line), true);
    return;
  }
  // No address and no problem to tell of: the window works with the file alone and the server line
  // stays as it is.
  if (!server.Address) {
    return;
  }
  // Kept in a member because the answer, which comes later, names the server again.
  ServerName = server.Address->Display();
  ShowServerState(Format(msgHistoryServerReading, ServerName.toStdString()), false);
  Reader = std::make_unique<TServerRecordsReader>(*server.Address, Options.ApplicationName);
  // After the hand-off's own handler, which the reader connected first.
  connect(Reader.get(), &QThread::finished, this,
          [this] { TakeServerRecords(Reader->TakeOutcome()); });
  // Started only after the connection is made, so that even an immediate end is noticed.
  Reader->start();
}

// Runs once the reader has finished. The result was taken out of the reader beforehand, so it
// stays valid when the reader is freed here.
void THistoryWindow::TakeServerRecords(const TServerRecords& result) {
  if (Reader != nullptr) {
    // finished() is sent from the thread itself shortly before it ends, so it may still be running
    // at this point and must not be destroyed yet.
    Reader->wait();  // it has nothing left to do but end
    // An empty Reader is what lets the next refresh start a new reading.
    Reader.reset();
  }
  const std::string server = ServerName.toStdString();
  QString error = result.Error;
  // Records that were read but not taken in count as a failure too; error then carries the reason
  // to the same message.
  if (result.Read && Browser.SetServerRecords(result.Records, error)) {
    ShowServerState(Format(msgHistoryServerRead, server, static_cast<int>(result.Records.size())),
                    false);
    FillStations();
    ApplyFilter();
  } else {
    ShowServerState(Format(msgHistoryServerUnreachable, server, OneLine(error).toStdString()),
                    true);
  }
  // Sent after success and failure alike, when the labels and the table are already up to date.
  emit serverAnswered();
}

// The server has a line of its own, so its state and the result of an export do not overwrite each
// other.
void THistoryWindow::ShowServerState(const QString& text, bool problem) {
  lblServer->setText(text);
  SetTone(lblServer, problem);
  lblServer->show();
}

void THistoryWindow::ShowStatus(const QString& text, bool problem) {
  lblStatus->setText(text);
  SetTone(lblStatus, problem);
  lblStatus->show();
}

void THistoryWindow::AskExportFile() {
  const QString path = QFileDialog::getSaveFileName(
      this, Text(msgHistoryExport), QStringLiteral("history.csv"), Text(msgHistoryCsvFiles),
      nullptr, QFileDialog::DontUseNativeDialog);
  // The path is empty when the dialog was cancelled.
  if (!path.isEmpty()) {
    ExportCsv(path);
  }
}

// Reads the records anew by the current filter instead of copying the table, so hidden columns are
// available to the export and the table's sorting plays no part.
bool THistoryWindow::ExportCsv(const QString& path) {
  std::vector<TUpdateRecord> records;
  QString error;
  bool written = Browser.ReadRecords(Filter(), records, error);
  if (written) {
    // Written aside and put in place whole: a failed export leaves no half
    // file, and an earlier file stays as it was.
    QSaveFile file(path);
    written = file.open(QIODevice::WriteOnly);
    if (written) {
      QTextStream out(&file);
      WriteHistoryCsv(records, out);
      out.flush();
      // The stream buffers its text, so it is flushed before commit() puts the file in place. If
      // the stream reports an error, commit() is not called and QSaveFile drops what it wrote.
      written = out.status() == QTextStream::Ok && file.commit();
    }
    if (!written) {
      error = file.errorString();
    }
  }
  const std::string name = path.toStdString();
  if (written) {
    ShowStatus(Format(msgHistoryExported, static_cast<int>(records.size()), name), false);
  } else {
    // The same message serves a failed read of the records and a failed write; error holds the
    // reason of whichever came first.
    ShowStatus(Format(msgHistoryExportFailed, name, OneLine(error).toStdString()), true);
  }
  return written;
}
