// SPDX-License-Identifier: Apache-2.0
// The controls of the main window as the form was designed (pixels at 96 dpi;
// font heights in pixels), their anchors and the tab order.
#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>

#include "app/EventLog.h"
#include "app/HistoryMessages.h"
#include "app/MainForm.h"
#include "app/ProgramIdentity.h"
#include "app/WindowMessages.h"
#include "app/WindowTexts.h"
#include "devices/DeviceOverview.h"
#include "devices/DeviceTexts.h"
#include "devices/TileState.h"
#include "registry/DeviceRegistry.h"

namespace {

constexpr int ClientWidth = 664;
constexpr int ClientHeight = 456;
// The form's minimum outer width is 680, which is its client width of 664
// plus the frame of a standard window; the toolkit limits the client area.
constexpr int MinimumClientWidth = 664;
constexpr int MinimumClientHeight = 240;

constexpr int FileBoxMargin = 3;
constexpr int FileBoxWidth = 658;
constexpr int FileBoxHeight = 110;
constexpr int SplitterHeight = 3;
constexpr int LogHeight = 165;
// The least the log keeps when the device panels need the room: a few lines.
constexpr int LogMinimumHeight = 90;
// The row of the file controls, left out with them: the next row is designed
// 29 pixels further down.
constexpr int FileRowBelow = 60;
constexpr int FileRowHeight = 29;
constexpr int DevPanelMinimumHeight = 90;
// What the overview leaves below itself at the least: the log's minimum and
// one panel's room. Tiles beyond that scroll within the overview.
constexpr int BelowOverviewMinimum = LogMinimumHeight + DevPanelMinimumHeight + SplitterHeight;
constexpr int DevTimerIntervalMs = 100;

constexpr const char* FontFace = "Tahoma";
constexpr int FormFontPx = 11;
constexpr int CaptionFontPx = 16;
constexpr int ValueFontPx = 13;
constexpr int CheckBoxFontPx = 13;

// The count of devices by the state of their updates, after the caption
// while devices are listed; the catalogue has no such text.
constexpr const char* DeviceCountFormat[2] = {"%1 — обновление: %2, готово: %3, ошибки: %4",
                                              "%1 — updating: %2, done: %3, failed: %4"};

constexpr const char* DesignFirmwareText = "Неизвестна";

// Place of each control inside gbFile, at the group's design width.
struct TFilePlace {
  int Left, Top, Width, Height;
  int Anchors;
  bool AutoSize;
};
constexpr int L = TAnchorSet::akLeft;
constexpr int R = TAnchorSet::akRight;
constexpr int LR = TAnchorSet::akLeft | TAnchorSet::akRight;

constexpr TFilePlace lblFileNamePlace{8, 34, 44, 19, L, true};
constexpr TFilePlace edFWFilePlace{58, 36, 478, 21, LR, false};
constexpr TFilePlace btnFwOpenPlace{543, 34, 25, 25, R, false};
constexpr TFilePlace btnFwLoadPlace{573, 34, 75, 25, R, false};
constexpr TFilePlace lblFileDatePlace{8, 63, 112, 19, L, true};
constexpr TFilePlace lblFirmwDatePlace{132, 66, 77, 16, L, true};
constexpr TFilePlace lblFileVersionPlace{413, 63, 134, 19, R, true};
constexpr TFilePlace lblFileVerPlace{571, 66, 77, 16, R, true};
constexpr TFilePlace cbAutoWritePlace{8, 87, 209, 17, L, true};
// Gap kept after a caption or check box whose text came out wider than designed.
constexpr int TextGap = 8;
constexpr TFilePlace cbStartAppPlace{208, 87, 207, 17, L, true};
constexpr TFilePlace cbWritelogToFilePlace{421, 88, 219, 17, R, true};

QFont TahomaFont(int pixelSize, bool bold = false) {
  QFont font(QString::fromLatin1(FontFace));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QString DesignText(int message) {
  return QString::fromUtf8(MessageText(LanguageRussian, message));
}

template <class T>
T* Named(T* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

}  // namespace

void TMainForm::CreateControls() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Обновление прошивки Наврикс"));
  setFont(TahomaFont(FormFontPx));
  setWindowIcon(ProgramIcon());
  setMinimumSize(MinimumClientWidth, MinimumClientHeight);
  resize(ClientWidth, ClientHeight);
  move(0, 0);

  gbFile = Named(new QGroupBox(DesignText(66), this), "gbFile");
  FFileAnchors = TAnchorSet(FileBoxWidth);
  auto place = [this](QWidget* control, const TFilePlace& p) {
    FFileAnchors.Add(control, QRect(p.Left, p.Top, p.Width, p.Height), p.Anchors, p.AutoSize);
  };

  lblFileName = Named(new QLabel(DesignText(67), gbFile), "lblFileName");
  lblFileName->setFont(TahomaFont(CaptionFontPx));
  place(lblFileName, lblFileNamePlace);

  edFWFile = Named(new QComboBox(gbFile), "edFWFile");
  edFWFile->setEditable(true);
  edFWFile->setInsertPolicy(QComboBox::NoInsert);  // the history is kept by the Read action
  edFWFile->setCompleter(nullptr);                 // no automatic completion
  edFWFile->setMaxVisibleItems(8);
  place(edFWFile, edFWFilePlace);

  btnFwOpen = Named(new QPushButton(QStringLiteral("..."), gbFile), "btnFwOpen");
  btnFwOpen->setToolTip(DesignText(MsgOpenButtonHint));
  place(btnFwOpen, btnFwOpenPlace);

  btnFwLoad = Named(new QPushButton(DesignText(68), gbFile), "btnFwLoad");
  place(btnFwLoad, btnFwLoadPlace);

  lblFileDate = Named(new QLabel(DesignText(69), gbFile), "lblFileDate");
  lblFileDate->setFont(TahomaFont(CaptionFontPx));
  place(lblFileDate, lblFileDatePlace);

  lblFirmwDate = Named(new QLabel(QString::fromUtf8(DesignFirmwareText), gbFile), "lblFirmwDate");
  lblFirmwDate->setFont(TahomaFont(ValueFontPx, true));
  lblFirmwDate->setTextFormat(Qt::PlainText);  // the image file's text
  place(lblFirmwDate, lblFirmwDatePlace);

  lblFileVersion = Named(new QLabel(DesignText(70), gbFile), "lblFileVersion");
  lblFileVersion->setFont(TahomaFont(CaptionFontPx));
  lblFileVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
  place(lblFileVersion, lblFileVersionPlace);

  lblFileVer = Named(new QLabel(QString::fromUtf8(DesignFirmwareText), gbFile), "lblFileVer");
  lblFileVer->setFont(TahomaFont(ValueFontPx, true));
  lblFileVer->setTextFormat(Qt::PlainText);  // the image file's text
  lblFileVer->setAlignment(Qt::AlignRight | Qt::AlignTop);
  place(lblFileVer, lblFileVerPlace);

  // Shown between the date and the version while no image is ready.
  lblImageState = Named(new QLabel(gbFile), "lblImageState");
  lblImageState->setFont(TahomaFont(ValueFontPx));
  lblImageState->setTextFormat(Qt::PlainText);
  lblImageState->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  {
    QPalette palette = lblImageState->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblImageState->setPalette(palette);
  }
  lblImageState->hide();

  cbAutoWrite = Named(new QCheckBox(DesignText(71), gbFile), "cbAutoWrite");
  cbAutoWrite->setFont(TahomaFont(CheckBoxFontPx));
  place(cbAutoWrite, cbAutoWritePlace);

  cbStartApp = Named(new QCheckBox(DesignText(72), gbFile), "cbStartApp");
  cbStartApp->setFont(TahomaFont(CheckBoxFontPx));
  place(cbStartApp, cbStartAppPlace);

  // The value follows its caption, and the second check box the first.
  FFileAnchors.KeepAfter(lblFirmwDate, lblFileDate, TextGap);
  FFileAnchors.KeepAfter(cbStartApp, cbAutoWrite, TextGap);

  cbWritelogToFile = Named(new QCheckBox(DesignText(73), gbFile), "cbWritelogToFile");
  cbWritelogToFile->setFont(TahomaFont(CheckBoxFontPx));
  place(cbWritelogToFile, cbWritelogToFilePlace);

  DeviceOverview = Named(new TDeviceOverview(this), "DeviceOverview");

  Panel1 = Named(new QWidget(this), "Panel1");
  Splitter1 = Named(new QSplitter(Qt::Vertical, Panel1), "Splitter1");
  Splitter1->setHandleWidth(SplitterHeight);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);

  ScrollBox1 = Named(new QScrollArea(Splitter1), "ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setWidgetResizable(true);
  DevPanel = Named(new QWidget, "DevPanel");
  DevPanel->setMinimumHeight(DevPanelMinimumHeight);
  ScrollBox1->setWidget(DevPanel);

  reLog = Named(new TLogView(Splitter1), "reLog");
  // Ctrl+F finds in the log from anywhere in the window.
  auto* findInLog = new QShortcut(QKeySequence::Find, this);
  findInLog->setObjectName(QStringLiteral("scFindInLog"));
  connect(findInLog, &QShortcut::activated, reLog, &TLogView::ShowFindBox);
  reLog->setFont(TahomaFont(FormFontPx));
  connect(reLog, &TLogView::openLogFolderRequested, this, &TMainForm::OpenLogFolder);

  Splitter1->addWidget(ScrollBox1);
  Splitter1->addWidget(reLog);
  // The device area takes what the log leaves; the log keeps its height.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  connect(Splitter1, &QSplitter::splitterMoved, this,
          [this] { FLogHeight = Splitter1->sizes().value(1); });

  DevTimer = Named(new QTimer(this), "DevTimer");
  DevTimer->setInterval(DevTimerIntervalMs);
  connect(DevTimer, &QTimer::timeout, this, &TMainForm::DevTimerTimer);
  DevTimer->start();  // enabled when the window is created

  OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setNameFilters({QStringLiteral("Encode Raw binary (*.eraw)"),
                               QStringLiteral("Raw binary (*.raw)"),
                               QStringLiteral("Any files (*)")});

  setTabOrder(gbFile, DeviceOverview);
  setTabOrder(DeviceOverview, Panel1);
  setTabOrder(edFWFile, btnFwOpen);
  setTabOrder(btnFwOpen, btnFwLoad);
  setTabOrder(btnFwLoad, cbAutoWrite);
  setTabOrder(cbAutoWrite, cbWritelogToFile);
  setTabOrder(cbWritelogToFile, cbStartApp);
  setTabOrder(cbStartApp, reLog);
  setTabOrder(reLog, ScrollBox1);

  CreateHistoryButton();
  CreateBatchControls();

  // Design heights of the two parts of Panel1: the log's, and the rest.
  FLogHeight = LogHeight;
  ArrangeControls();

  connect(btnFwLoad, &QPushButton::clicked, this, &TMainForm::btnFwLoadClick);
  connect(btnFwOpen, &QPushButton::clicked, this, &TMainForm::btnFwOpenClick);
  actOpenFirmwareImage = Named(new QAction(this), "actOpenFirmwareImage");
  actOpenFirmwareImage->setShortcut(QKeySequence::Open);
  actOpenFirmwareImage->setShortcutContext(Qt::WindowShortcut);
  connect(actOpenFirmwareImage, &QAction::triggered, this, &TMainForm::OpenFirmwareImage);
  addAction(actOpenFirmwareImage);
  gbFile->addAction(actOpenFirmwareImage);
  gbFile->setContextMenuPolicy(Qt::ActionsContextMenu);
  setAcceptDrops(true);
  connect(cbStartApp, &QCheckBox::toggled, this,
          [this](bool checked) { FStartApplication.store(checked); });
}

void TMainForm::ArrangeControls() {
  const int w = width();
  const int h = height();
  // Hidden file controls leave no empty band: the rows below move up.
  const bool fileRowShown = !edFWFile->isHidden() || !btnFwOpen->isHidden() ||
                            !btnFwLoad->isHidden() || !lblFileName->isHidden();
  const int lift = fileRowShown ? 0 : FileRowHeight;
  const int fileBoxHeight = FileBoxHeight - lift;
  gbFile->setGeometry(FileBoxMargin, FileBoxMargin, std::max(w - 2 * FileBoxMargin, 0),
                      fileBoxHeight);
  FFileAnchors.SetLift(FileRowBelow, lift);
  FFileAnchors.Apply(gbFile->width());
  PlaceImageState();
  PlaceHistoryButton();
  PlaceSkipCurrent();
  int panelTop = fileBoxHeight + 2 * FileBoxMargin;
  // The overview stays in sight above the panels, which scroll below it.
  const int overviewWidth = std::max(w - 2 * FileBoxMargin, 0);
  const int overviewHeight =
      DeviceOverview->FitHeight(overviewWidth, h - panelTop - BelowOverviewMinimum);
  if (overviewHeight > 0) {
    DeviceOverview->setGeometry(FileBoxMargin, panelTop, overviewWidth, overviewHeight);
    panelTop += overviewHeight + FileBoxMargin;
  }
  Panel1->setGeometry(0, panelTop, w, std::max(h - panelTop, 0));
  Splitter1->setGeometry(Panel1->rect());
  FitDeviceArea();
}

void TMainForm::PlaceImageState() {
  // The room between the date's value and the version's caption, on their
  // row; a notice longer than that is cut short, whole in its tooltip.
  const int left = lblFirmwDate->geometry().right() + 1 + TextGap;
  const int right = lblFileVersion->geometry().left() - TextGap;
  const int width = std::max(right - left, 0);
  const QString notice = QString::fromUtf8(MessageText(CurrentLanguage, msgNoImageLoaded));
  lblImageState->setText(
      QFontMetrics(lblImageState->font()).elidedText(notice, Qt::ElideRight, width));
  lblImageState->setGeometry(left, lblFirmwDate->y(), width, lblFirmwDate->height());
}

void TMainForm::SetLogHeight(int height) {
  FLogHeight = height;
  FitDeviceArea();
}

void TMainForm::FitDeviceArea() {
  const int total = Splitter1->height() - Splitter1->handleWidth();
  if (total <= 0) {
    return;
  }
  // What the column of panels needs at the width it has.
  int needed = DevPanel->minimumHeight();
  if (QLayout* column = DevPanel->layout()) {
    needed = std::max(needed, column->totalHeightForWidth(ScrollBox1->viewport()->width()));
  }
  // The log gives up room for panels down to its minimum (or less, when the
  // user chose less), and takes its chosen height back when they go.
  const int logFloor = std::min(LogMinimumHeight, FLogHeight);
  const int log = std::clamp(total - needed, logFloor, std::max(FLogHeight, logFloor));
  Splitter1->setSizes({std::max(total - log, 0), log});
}

QString TMainForm::WindowCaption() const {
  const QString caption = CurrentLanguage == LanguageRussian
                              ? QStringLiteral("Обновление прошивки Наврикс")
                              : QStringLiteral("Navrix Firmware Loader");
  TDeviceCounts counts = FRegistry->Counts();
  // Devices that went away count with their last result until cleared.
  counts.Done += DeviceOverview->DepartedCount(TTileState::Succeeded);
  counts.Failed += DeviceOverview->DepartedCount(TTileState::Failed);
  if (counts.Listed == 0 && !DeviceOverview->AnyDeparted()) {
    return caption;
  }
  const int language = CurrentLanguage == LanguageRussian ? 0 : 1;
  QString text = QString::fromUtf8(DeviceCountFormat[language])
                     .arg(caption)
                     .arg(counts.Updating)
                     .arg(counts.Done)
                     .arg(counts.Failed);
  // Devices still to be written, or to be plugged in again, count too, each
  // while there are any: 20 waiting devices are not "updating: 0".
  const int waiting = DeviceOverview->ListedCount(TTileState::Waiting);
  const int replug = DeviceOverview->ListedCount(TTileState::Replug) +
                     DeviceOverview->DepartedCount(TTileState::Replug);
  if (replug > 0) {
    text += QStringLiteral(", ") + QString::fromStdString(FormatMessage(MsgReplugCount, replug));
  }
  if (waiting > 0) {
    text += QStringLiteral(", ") + QString::fromStdString(FormatMessage(MsgWaitingCount, waiting));
  }
  return text;
}

void TMainForm::ShowDeviceState() {
  setWindowTitle(WindowCaption());
  ArrangeControls();
}

void TMainForm::ApplyCaptions() {
  auto text = [](int message) { return QString::fromUtf8(MessageText(CurrentLanguage, message)); };
  setWindowTitle(WindowCaption());
  gbFile->setTitle(text(66));
  lblFileName->setText(text(67));
  // Controls without a text of their own are read out by these names.
  QString fileName = text(67);
  while (fileName.endsWith(QLatin1Char(':')) || fileName.endsWith(QLatin1Char(' '))) {
    fileName.chop(1);
  }
  edFWFile->setAccessibleName(fileName);
  edFWFile->lineEdit()->setAccessibleName(fileName);
  btnFwOpen->setToolTip(text(MsgOpenButtonHint));
  btnFwOpen->setAccessibleName(text(MsgOpenButtonHint));
  ScrollBox1->setAccessibleName(text(MsgPanelsName));
  reLog->setAccessibleName(text(MsgLogName));
  btnFwLoad->setText(text(68));
  lblFileDate->setText(text(69));
  lblFileVersion->setText(text(70));
  cbAutoWrite->setText(text(71));
  cbStartApp->setText(text(72));
  cbWritelogToFile->setText(text(73));
  cbSkipCurrent->setText(text(MsgSkipCurrent));
  DeviceOverview->ApplyCaptions();
  btnHistory->setText(text(msgHistoryButton));
  actOpenFirmwareImage->setText(text(msgOpenFirmwareImage));
  reLog->ShowFilterTexts();
  // What the file box shows until an image is read, in the window's language.
  lblFirmwDate->setText(text(49));
  lblFileVer->setText(text(49));
  ArrangeControls();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  NoteNormalFrame();
  ArrangeControls();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  NoteNormalFrame();
}

void TMainForm::NoteNormalFrame() {
  if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0) {
    FNormalFrameOffset = geometry().topLeft() - pos();
  }
}
