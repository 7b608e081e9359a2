#include "devices/DevicePanel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Inner margins of the group box frame for bottom-aligned children.
constexpr int FrameInset = 2;
constexpr int ProgressBarHeight = 20;
constexpr int UpdateButtonWidth = 100;
constexpr int UpdateButtonHeight = 25;
constexpr int UpdateButtonTop = 37;
constexpr int StatusTop = 38;
constexpr int StatusHeight = 20;

struct TLabelPlace {
  int Left;
  int Top;
  int Height;
};

constexpr TLabelPlace SerialCaptionPlace{4, 16, 19};
constexpr TLabelPlace SerialValuePlace{138, 19, 16};
constexpr TLabelPlace FirmwareCaptionPlace{209, 16, 19};
constexpr TLabelPlace FirmwareValuePlace{347, 19, 16};
constexpr int BootloaderCaptionTop = 16;
constexpr int BootloaderValueOffset = 146;

QFont SizedFont(const QFont& base, int pointSize, bool bold) {
  QFont font(base);
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const TLabelPlace& place,
                  const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->adjustSize();  // labels size themselves to their text
  label->setGeometry(place.Left, place.Top, label->width(), place.Height);
  return label;
}

// The device area stacks panels top-down in a column with the panels' margins.
QVBoxLayout* StackOf(QWidget* devPanel) {
  if (auto* stack = qobject_cast<QVBoxLayout*>(devPanel->layout())) {
    return stack;
  }
  auto* stack = new QVBoxLayout(devPanel);
  stack->setContentsMargins(TFWLoaderDevGroup::PanelMargin, TFWLoaderDevGroup::PanelMargin,
                            TFWLoaderDevGroup::PanelMargin, TFWLoaderDevGroup::PanelMargin);
  stack->setSpacing(2 * TFWLoaderDevGroup::PanelMargin);
  stack->addStretch(1);
  return stack;
}

// A value stays clear of its caption when the caption's font runs wider
// than the one the places were designed for.
constexpr int CaptionGap = 4;
int ValueLeft(int designedLeft, const QLabel* caption) {
  return std::max(designedLeft, caption->x() + caption->width() + CaptionGap);
}

}  // namespace

int BootloaderCaptionLeft(int devPanelWidth) {
  return std::max(devPanelWidth - 235, 423);
}

TFWLoaderDevGroup::TFWLoaderDevGroup(QWidget* devPanel, int top, const QString& serialText,
                                     const QString& firmwareText, const QString& bootloaderText)
    : QGroupBox(devPanel) {
  setObjectName("DevGroup" + serialText);
  setTitle(QString::fromUtf8(MessageText(CurrentLanguage, 44)) + serialText);
  setFixedHeight(PanelHeight);

  const QFont captionFont = SizedFont(font(), 12, false);
  const QFont valueFont = SizedFont(font(), 10, true);
  SerialCaption = MakeLabel(this, QString::fromUtf8(MessageText(CurrentLanguage, 45)),
                            SerialCaptionPlace, captionFont);
  SerialValue = MakeLabel(this, serialText,
                          {ValueLeft(SerialValuePlace.Left, SerialCaption), SerialValuePlace.Top,
                           SerialValuePlace.Height},
                          valueFont);
  FirmwareCaption = MakeLabel(this, QString::fromUtf8(MessageText(CurrentLanguage, 46)),
                              FirmwareCaptionPlace, captionFont);
  FirmwareValue = MakeLabel(this, firmwareText,
                            {ValueLeft(FirmwareValuePlace.Left, FirmwareCaption),
                             FirmwareValuePlace.Top, FirmwareValuePlace.Height},
                            valueFont);

  // The bootloader pair is anchored to the right edge, placed from the
  // device area's width at construction.
  const int x = BootloaderCaptionLeft(devPanel->width());
  BootloaderCaption = MakeLabel(this, QString::fromUtf8(MessageText(CurrentLanguage, 47)),
                                {x, BootloaderCaptionTop, 19}, captionFont);
  BootloaderValue =
      MakeLabel(this, bootloaderText,
                {ValueLeft(x + BootloaderValueOffset, BootloaderCaption), SerialValuePlace.Top, 16},
                valueFont);
  StatusLabel = new QLabel(QString::fromUtf8(MessageText(CurrentLanguage, 7)), this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StatusLabel->setFont(SizedFont(font(), 12, true));
  UpdateButton = new QPushButton(QString::fromUtf8(MessageText(CurrentLanguage, 48)), this);
  UpdateButton->setObjectName("UpdateButton");
  UpdateButton->setEnabled(false);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);

  // The group takes the width of the device area less its margins; its
  // bootloader pair keeps its distance from the right edge from now on.
  const int groupWidth = std::max(devPanel->width() - 2 * PanelMargin, 0);
  resize(groupWidth, PanelHeight);
  BootloaderCaptionRightGap = groupWidth - x;
  BootloaderValueRightGap = groupWidth - BootloaderValue->x();
  PlaceAnchoredControls();

  // A new panel always asks for a place below the ones already built
  // (80 pixels per device against a pitch of 96), so it joins the end of the
  // column; the column closes up when a panel goes.
  Q_UNUSED(top);
  QVBoxLayout* stack = StackOf(devPanel);
  stack->insertWidget(stack->count() - 1, this);
  show();
}

TFWLoaderDevGroup::~TFWLoaderDevGroup() = default;

void TFWLoaderDevGroup::SetStatus(const QString& text, LogTone tone) {
  QPalette palette = StatusLabel->palette();
  QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
  if (tone == ltError) {
    colour = QColor(255, 0, 0);
  } else if (tone == ltSuccess) {
    colour = QColor(0, 128, 0);
  }
  palette.setColor(QPalette::WindowText, colour);
  StatusLabel->setPalette(palette);
  StatusLabel->setText(text);
}

void TFWLoaderDevGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceAnchoredControls();
}

void TFWLoaderDevGroup::PlaceAnchoredControls() {
  const int w = width();
  const int barLeft = FrameInset + PanelMargin;
  const int barWidth = std::max(w - 2 * barLeft, 0);
  ProgressBar->setGeometry(barLeft, height() - FrameInset - PanelMargin - ProgressBarHeight,
                           barWidth, ProgressBarHeight);
  const int buttonLeft = barLeft + barWidth - (UpdateButtonWidth - 1);
  UpdateButton->setGeometry(buttonLeft, UpdateButtonTop, UpdateButtonWidth, UpdateButtonHeight);
  StatusLabel->setGeometry(barLeft, StatusTop, std::max(buttonLeft - 4, 0), StatusHeight);
  BootloaderCaption->move(w - BootloaderCaptionRightGap, BootloaderCaption->y());
  BootloaderValue->move(w - BootloaderValueRightGap, BootloaderValue->y());
}
