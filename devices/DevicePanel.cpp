// SPDX-License-Identifier: Apache-2.0
#include "devices/DevicePanel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "devices/DevicePanelLayout.h"
#include "devices/PlainToolTip.h"

namespace {

// The time left of an update after the bar's percentage ("%p%"); the
// catalogue has no such text.
constexpr const char* TimeLeftFormat[2] = {"%p% — осталось %1", "%p% — %1 left"};
const QString PercentFormat = QStringLiteral("%p%");

QFont SizedFont(const QFont& base, int pointSize, bool bold) {
  QFont font(base);
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font) {
  auto* label = new QLabel(parent);
  // Versions come from the device: shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// "1:05", or "1:02:05" from an hour on; whole seconds, rounded up.
QString DurationText(qint64 milliseconds) {
  // Adding 999 before dividing rounds up, and a negative time counts as 0. For 3724001 ms this
  // gives 3725 seconds: 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as "1:02:05".
  const qint64 seconds = (std::max<qint64>(milliseconds, 0) + 999) / 1000;
  const QLatin1Char zero('0');
  if (seconds >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
}

// The device area stacks panels top-down in a column with the panels' margins.
QVBoxLayout* StackOf(QWidget* devPanel) {
  // The first panel creates the column and later ones find it here, so the margins and the stretch
  // are set up once per device area.
  if (auto* stack = qobject_cast<QVBoxLayout*>(devPanel->layout())) {
    return stack;
  }
  auto* stack = new QVBoxLayout(devPanel);
  stack->setContentsMargins(TFWLoaderDevGroup::PanelMargin, TFWLoaderDevGroup::PanelMargin,
                            TFWLoaderDevGroup::PanelMargin, TFWLoaderDevGroup::PanelMargin);
  stack->setSpacing(2 * TFWLoaderDevGroup::PanelMargin);
  // The stretch takes the spare height, which keeps the panels at the top. It also counts as a
  // layout item, which the constructor relies on when it limits the position.
  stack->addStretch(1);
  return stack;
}

}  // namespace

TFWLoaderDevGroup::TFWLoaderDevGroup(QWidget* devPanel, int position, const QString& serialText,
                                     const QString& firmwareText, const QString& bootloaderText)
    : QGroupBox(devPanel) {
  setObjectName("DevGroup" + serialText);
  setTitle(QString::fromUtf8(MessageText(CurrentLanguage, 44)) + serialText);

  const QFont captionFont = SizedFont(font(), 12, false);
  const QFont valueFont = SizedFont(font(), 10, true);
  auto text = [](int message) { return QString::fromUtf8(MessageText(CurrentLanguage, message)); };
  SerialCaption = MakeLabel(this, text(45), captionFont);
  SerialValue = MakeLabel(this, serialText, valueFont);
  FirmwareCaption = MakeLabel(this, text(46), captionFont);
  FirmwareValue = MakeLabel(this, firmwareText, valueFont);
  BootloaderCaption = MakeLabel(this, text(47), captionFont);
  BootloaderValue = MakeLabel(this, bootloaderText, valueFont);
  StatusLabel = MakeLabel(this, text(7), SizedFont(font(), 12, true));
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A status longer than its line goes on in a second one.
  StatusLabel->setWordWrap(true);
  UpdateButton = new QPushButton(text(48), this);
  UpdateButton->setObjectName("UpdateButton");
  // Matches FUpdateAllowed, which starts false: the button stays off until SetUpdateAllowed(true)
  // is called with no blocking reason set.
  UpdateButton->setEnabled(false);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setFormat(PercentFormat);
  ProgressBar->setAlignment(Qt::AlignCenter);
  // Every change of percentage recalculates the time left. The slot takes no argument and reads
  // the value back from the bar.
  connect(ProgressBar, &QProgressBar::valueChanged, this, &TFWLoaderDevGroup::ShowProgressText);

  FLayout = new TDevicePanelLayout(this);
  // The layout finds controls by index, so this order must stay that of TPanelControl: each
  // caption directly before its value, then status, button and bar.
  const std::array<QWidget*, pcControlCount> controls{
      SerialCaption,   SerialValue, FirmwareCaption, FirmwareValue, BootloaderCaption,
      BootloaderValue, StatusLabel, UpdateButton,    ProgressBar};
  for (QWidget* control : controls) {
    FLayout->addWidget(control);
  }
  // The bootloader pair is anchored to the right edge, placed from the
  // device area's width at construction; the group takes that width less
  // its margins.
  const int groupWidth = std::max(devPanel->width() - 2 * PanelMargin, 0);
  // The gap is fixed once, here. When the panel is resized later, the pair keeps this distance to
  // the right edge and not its distance from the left.
  FLayout->SetBootloaderRightGap(groupWidth - BootloaderCaptionLeft(devPanel->width()));
  // The layout's size hint starts from the panel's current width, so the panel gets its width
  // before it joins the column.
  resize(groupWidth, DesignedPanelHeight);

  // The column closes up when a panel goes; the stretch stays last.
  QVBoxLayout* stack = StackOf(devPanel);
  // The last valid place is just before the stretch. With two panels the column counts three
  // items, so a position of 5 becomes 2 and the new panel goes in third.
  stack->insertWidget(std::clamp(position, 0, stack->count() - 1), this);
  ShowAccessibleName();
  show();
}

TFWLoaderDevGroup::~TFWLoaderDevGroup() = default;

void TFWLoaderDevGroup::SetDeviceTitle(const QString& title) {
  setTitle(title);
  ShowAccessibleName();
}

// The name is put together from the current title and status text, so whoever changes either must
// call this afterwards, or a screen reader gets the old text.
void TFWLoaderDevGroup::ShowAccessibleName() {
  setAccessibleName(title() + QStringLiteral(": ") + StatusLabel->text());
}

void TFWLoaderDevGroup::SetStatus(const QString& text, LogTone tone) {
  QPalette palette = StatusLabel->palette();
  // Taken from the application's palette, not the label's, which may still hold the red or green
  // of an earlier status. This is how ltNormal gets back to the plain colour.
  QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
  if (tone == ltError) {
    colour = QColor(255, 0, 0);
  } else if (tone == ltSuccess) {
    colour = QColor(0, 128, 0);
  }
  palette.setColor(QPalette::WindowText, colour);
  StatusLabel->setPalette(palette);
  StatusLabel->setText(text);
  ShowAccessibleName();
}

void TFWLoaderDevGroup::SetStatusAdvice(const QString& advice) {
  StatusLabel->setToolTip(PlainToolTip(advice));
}

void TFWLoaderDevGroup::UpdateStarted() {
  FUpdating = true;
  UpdateClock.start();
  ProgressBar->setValue(0);
  // setValue(0) emits nothing when the bar already stands at 0, so the text is refreshed
  // explicitly.
  ShowProgressText();
}

void TFWLoaderDevGroup::UpdateFinished(bool succeeded, const QString& writtenFirmware) {
  // Cleared before ShowProgressText runs, which then drops the time left and shows the bare
  // percentage. The bar's value is not touched, so after a failure it stays where the update
  // stopped.
  FUpdating = false;
  if (succeeded && !writtenFirmware.isEmpty()) {
    FirmwareValue->setText(writtenFirmware);
  }
  ShowProgressText();
}

void TFWLoaderDevGroup::BringIntoView() {
  // Climbs to the nearest enclosing scroll area, since other widgets such as its viewport lie
  // between. Without one, nothing happens.
  for (QWidget* outer = parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(outer)) {
      area->ensureWidgetVisible(this, 0, 0);
      return;
    }
  }
}

void TFWLoaderDevGroup::SetUpdateAllowed(bool allowed) {
  FUpdateAllowed = allowed;
  ShowUpdateButton();
}

void TFWLoaderDevGroup::SetUpdateBlocked(const QString& reason) {
  FUpdateBlocked = reason;
  ShowUpdateButton();
}

void TFWLoaderDevGroup::ShowUpdateButton() {
  // Permission and blocking reason are stored separately, so either can change without losing the
  // other. An update that ends while a reason is set leaves the button off until the reason is
  // cleared.
  UpdateButton->setEnabled(FUpdateAllowed && FUpdateBlocked.isEmpty());
  UpdateButton->setToolTip(PlainToolTip(FUpdateBlocked));
}

void TFWLoaderDevGroup::ShowProgressText() {
  const int percent = ProgressBar->value();
  // Leaving at 0 also protects the division below, and at 100 there is no time left to show.
  if (!FUpdating || percent <= 0 || percent >= 100) {
    ProgressBar->setFormat(PercentFormat);
    return;
  }
  // The parts still to write take as long as the ones written so far did.
  const qint64 left = UpdateClock.elapsed() * (100 - percent) / percent;
  const int language = CurrentLanguage == LanguageRussian ? 0 : 1;
  // arg() replaces only the numbered %1. The "%p%" passes through untouched for the progress bar
  // to fill in itself.
  ProgressBar->setFormat(QString::fromUtf8(TimeLeftFormat[language]).arg(DurationText(left)));
}

void TFWLoaderDevGroup::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    emit doubleClicked();
    return;
  }
  QGroupBox::mouseDoubleClickEvent(event);
}
