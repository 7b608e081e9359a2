// SPDX-License-Identifier: Apache-2.0
#include "devices/DeviceTile.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTimerEvent>
#include <algorithm>
#include <array>
#include <utility>

#include "devices/PlainToolTip.h"
#include "devices/TileAccessible.h"
#include "messages/Language.h"

namespace {

// The layout reserves this width in every state, although most frames are drawn 1 pixel wide, so
// the texts do not shift when a failure brings the heavy frame.
constexpr int FrameWidth = 2;
constexpr int Padding = 4;
constexpr int LineGap = 1;
constexpr int TextGap = 6;  // between the two texts of a line
constexpr int BarHeight = 3;
constexpr int ProgressRepaintMs = 250;
// The percentage's room is measured with this text, so it stays the same from 0 to 100.
const QString WidestPercent = QStringLiteral("100%");

// Looks of a state: background, frame and text colour.
struct TTileLooks {
  TTileState State;
  QRgb Background;
  QRgb Frame;
  QRgb Text;
};

// Rows are found by their State and not by position, so their order is free except for the first,
// which also serves a state that has no row.
constexpr std::array<TTileLooks, 6> LooksOfState{{
    {TTileState::Waiting, qRgb(240, 240, 240), qRgb(160, 160, 160), qRgb(0, 0, 0)},
    {TTileState::Replug, qRgb(255, 244, 214), qRgb(200, 150, 40), qRgb(130, 80, 0)},
    {TTileState::FirmwareMode, qRgb(240, 240, 240), qRgb(160, 160, 160), qRgb(80, 80, 80)},
    {TTileState::Updating, qRgb(227, 238, 255), qRgb(58, 123, 213), qRgb(10, 61, 145)},
    {TTileState::Succeeded, qRgb(223, 245, 225), qRgb(0, 128, 0), qRgb(0, 110, 0)},
    // A failure is not to be missed: red on red with a heavy frame.
    {TTileState::Failed, qRgb(255, 217, 217), qRgb(255, 0, 0), qRgb(200, 0, 0)},
}};
// A device that went away: grey, its result's colour dimmed.
constexpr QRgb DepartedBackground = qRgb(214, 214, 214);
constexpr QRgb DepartedText = qRgb(105, 105, 105);

const TTileLooks& LooksOf(TTileState state) {
  for (const TTileLooks& looks : LooksOfState) {
    if (looks.State == state) {
      return looks;
    }
  }
  return LooksOfState.front();
}

// The frame of a failed tile, (255, 0, 0), becomes (180, 52, 52): each channel is averaged with
// 105 and rounded down.
QColor Dimmed(QRgb colour) {
  // Halfway to the grey of a departed tile.
  return QColor((qRed(colour) + qRed(DepartedText)) / 2,
                (qGreen(colour) + qGreen(DepartedText)) / 2,
                (qBlue(colour) + qBlue(DepartedText)) / 2);
}

QString Word(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

}  // namespace

TDeviceTile::TDeviceTile(const QString& caption, const QString& serialText, std::int32_t number,
                         QWidget* parent)
    : QWidget(parent), FCaption(caption), FSerialText(serialText), FNumber(number) {
  setObjectName(QStringLiteral("DeviceTile"));
  // Qt does not clear the background of such a widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  // The height is fixed at that of sizeHint, which the line positions and the bar rely on; the
  // width may grow or shrink.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Tab reaches the tiles; Space or Enter does what a click does.
  setFocusPolicy(Qt::StrongFocus);
  InstallTileAccessibility();
  ShowTexts();
}

// Used for assistive technology in place of the caption; an empty name brings the caption back.
// The tooltip keeps the caption.
void TDeviceTile::SetSpokenName(const QString& name) {
  FSpokenName = name;
  ShowTexts();
}

void TDeviceTile::Activate() {
  emit clicked();
}

// The number is not painted, so a change of it alone needs no new layout. The serial text stays
// the one given at construction.
void TDeviceTile::SetDevice(const QString& caption, std::int32_t number) {
  FNumber = number;
  if (caption != FCaption) {
    FCaption = caption;
    updateGeometry();
  }
  ShowTexts();
  update();
}

// Setting the same state again does nothing, so stateChanged tells of real changes and a listener
// may do costly work on it.
void TDeviceTile::SetState(TTileState state) {
  if (state == FState) {
    return;
  }
  FState = state;
  ShowTexts();
  update();
  emit stateChanged();
}

void TDeviceTile::SetPercent(int percent) {
  // Out-of-range values are brought to the nearest end before the comparison: 130 counts as 100,
  // and a second 130 changes nothing.
  percent = std::clamp(percent, 0, 100);
  if (percent == FPercent) {
    return;
  }
  FPercent = percent;
  // Progress comes part by part from every device at once: the tile shows a
  // change at once, and the changes that follow within a quarter of a second
  // together at its end, which a glance needs and costs the updates nothing.
  if (!FRepaintTimer.isActive()) {
    update();
    FRepaintTimer.start(ProgressRepaintMs, this);
  }
}

// If 10 is painted at once and 11, 12 and 13 follow within the pause, this brings one repaint,
// with 13.
void TDeviceTile::timerEvent(QTimerEvent* event) {
  if (event->timerId() != FRepaintTimer.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  // The timer would repeat by itself. Once stopped, it lets the next change of the percentage be
  // shown at once again.
  FRepaintTimer.stop();
  // Another cause, such as a change of state, may have repainted the tile meanwhile with the
  // newest value; then there is nothing left to show.
  if (FPaintedPercent != FPercent) {
    update();
  }
}

// The state is kept, so the last result stays readable in dimmed colours. The cursor changes its
// shape, but clicks and keys still emit their signals.
void TDeviceTile::SetDeparted(bool departed) {
  if (departed == FDeparted) {
    return;
  }
  FDeparted = departed;
  setCursor(departed ? Qt::ArrowCursor : Qt::PointingHandCursor);
  ShowTexts();
  update();
  emit stateChanged();
}

// The status is not painted on the tile: it goes to the tooltip and the spoken phrase, so no
// repaint is asked for.
void TDeviceTile::SetStatusText(const QString& status) {
  FStatus = status;
  ShowTexts();
}

void TDeviceTile::SetAdvice(const QString& advice) {
  FAdvice = advice;
  ShowTexts();
}

// Rebuilds the tooltip and the spoken texts from the current fields; a setter that changes one of
// their parts must call it. The percentage is not among them, so progress does not make a screen
// reader speak over and over.
void TDeviceTile::ShowTexts() {
  QString state = StateText();
  if (FDeparted) {
    state += QStringLiteral(", ") + MarkText();
  }
  QStringList lines{FCaption + QStringLiteral(": ") + state};
  if (!FStatus.isEmpty()) {
    lines << FStatus;
  }
  if (!FAdvice.isEmpty()) {
    lines << FAdvice;
  }
  setToolTip(PlainToolTip(lines.join(QLatin1Char('\n'))));
  // Said as one phrase: which device, its state and its status line; what
  // to do about it follows as the description.
  QString spoken = (FSpokenName.isEmpty() ? FCaption : FSpokenName) + QStringLiteral(": ") + state;
  if (!FStatus.isEmpty()) {
    spoken += QStringLiteral(", ") + FStatus;
  }
  // Setting a name notifies assistive technology, so an unchanged phrase is not set again.
  if (spoken != accessibleName()) {
    setAccessibleName(spoken);
  }
  setAccessibleDescription(FAdvice);
}

QString TDeviceTile::StateText() const {
  return Word(TileStateMessage(FState));
}

QString TDeviceTile::MarkText() const {
  return FDeparted ? Word(MsgTileUnplugged) : QString();
}

// A failure at 0 percent shows no number, so an update that failed before any progress leaves the
// whole line to the state's word.
bool TDeviceTile::ShowsPercent() const {
  return TileShowsPercent(FState) && (FState != TTileState::Failed || FPercent > 0);
}

QString TDeviceTile::PercentText() const {
  return ShowsPercent() ? QStringLiteral("%1%").arg(FPercent) : QString();
}

QFont TDeviceTile::CaptionFont() const {
  QFont bold(font());
  bold.setBold(true);
  return bold;
}

QFont TDeviceTile::StateFont() const {
  // Bold for all, so that a word takes the same room in every state.
  return CaptionFont();
}

// Measured whether or not the device has departed: sizeHint keeps room for the mark from the
// start, and unplugging does not resize the tile.
int TDeviceTile::MarkWidth() const {
  return QFontMetrics(font()).horizontalAdvance(Word(MsgTileUnplugged));
}

// Takes the widest of all states rather than the current one, so a tile keeps its size while its
// update moves from state to state.
int TDeviceTile::WidestStateLine() const {
  const QFontMetrics metrics(StateFont());
  int widest = 0;
  for (const TTileState state : AllTileStates) {
    int width = metrics.horizontalAdvance(Word(TileStateMessage(state)));
    if (TileShowsPercent(state)) {
      width += TextGap + metrics.horizontalAdvance(WidestPercent);
    }
    widest = std::max(widest, width);
  }
  return widest;
}

// With a line height of 16 the tile is 2 * 16 + 1 + 2 * 3 + 3 = 42 high. The lines take rows 3 to
// 18 and 20 to 35, the bar rows 37 to 39, and rows 40 and 41 are left for the frame.
QSize TDeviceTile::sizeHint() const {
  const int captionLine =
      QFontMetrics(CaptionFont()).horizontalAdvance(FCaption) + TextGap + MarkWidth();
  const int inner = std::max(captionLine, WidestStateLine());
  return {inner + 2 * (FrameWidth + Padding),
          2 * LineHeight() + LineGap + 2 * (FrameWidth + 1) + BarHeight};
}

// Narrow enough to cut the caption and state short, but still wide enough for the unplugged mark.
QSize TDeviceTile::minimumSizeHint() const {
  return {2 * (FrameWidth + Padding) + MarkWidth(), sizeHint().height()};
}

// Caption and state are bold while the mark is not, so the taller of the two fonts sets the line.
int TDeviceTile::LineHeight() const {
  return std::max(QFontMetrics(CaptionFont()).height(), QFontMetrics(font()).height());
}

QRect TDeviceTile::LineRect(int line) const {
  const int left = FrameWidth + Padding;
  const int top = FrameWidth + 1 + line * (LineHeight() + LineGap);
  return {left, top, std::max(width() - 2 * left, 0), LineHeight()};
}

QRect TDeviceTile::MarkRect() const {
  if (!FDeparted) {
    return {};
  }
  const QRect line = LineRect(0);
  const int markWidth = std::min(MarkWidth(), line.width());
  // QRect's right() is the last column inside, hence the + 1. A line from column 6 with width 100
  // ends at 105, so a mark 40 wide covers 66 to 105.
  return {line.right() + 1 - markWidth, line.top(), markWidth, line.height()};
}

QRect TDeviceTile::CaptionRect() const {
  QRect line = LineRect(0);
  if (FDeparted) {
    // With the mark starting at 66 the caption ends at 59, which leaves six columns free. On a
    // narrow tile the lower bound gives a width of 0 instead of a negative one.
    line.setRight(std::max(MarkRect().left() - TextGap - 1, line.left() - 1));
  }
  return line;
}

// Sized for the widest number and not the current one, so the state's word beside it keeps its
// room while the progress grows.
QRect TDeviceTile::PercentRect() const {
  if (!ShowsPercent()) {
    return {};
  }
  const QRect line = LineRect(1);
  const int percentWidth =
      std::min(QFontMetrics(StateFont()).horizontalAdvance(WidestPercent), line.width());
  return {line.right() + 1 - percentWidth, line.top(), percentWidth, line.height()};
}

QRect TDeviceTile::StateRect() const {
  QRect line = LineRect(1);
  if (ShowsPercent()) {
    line.setRight(std::max(PercentRect().left() - TextGap - 1, line.left() - 1));
  }
  return line;
}

void TDeviceTile::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Tells timerEvent which value is on the screen; without it, each pause would end in a needless
  // repaint.
  FPaintedPercent = FPercent;
  const TTileLooks& looks = LooksOf(FState);
  const QColor text = FDeparted ? Dimmed(looks.Text) : QColor(looks.Text);
  painter.fillRect(rect(), FDeparted ? QColor(DepartedBackground) : QColor(looks.Background));

  // The bar along the bottom: how far the update got.
  if (FPercent > 0 && FState != TTileState::Waiting) {
    // Multiplied before it is divided, in whole numbers: on a tile 120 wide, 37 percent gives 116
    // * 37 / 100 = 42 pixels, while 37 / 100 first would give 0.
    const int inner = width() - 2 * FrameWidth;
    painter.fillRect(
        QRect(FrameWidth, height() - FrameWidth - BarHeight, inner * FPercent / 100, BarHeight),
        FDeparted ? Dimmed(looks.Frame) : QColor(looks.Frame));
  }
  // A heavy frame for a failure, a thin one otherwise.
  const int frame = FState == TTileState::Failed ? FrameWidth : 1;
  QPen pen(FDeparted ? Dimmed(looks.Frame) : QColor(looks.Frame));
  pen.setWidth(frame);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on the line it draws, so the rectangle is drawn in by half its width: 1 for
  // the heavy frame and 0.5 for the thin one. Otherwise the outer half would be cut off at the
  // widget's edge.
  const qreal half = frame / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
  if (hasFocus()) {
    // The keyboard's place: a dotted line inside the frame.
    QPen focusPen(palette().color(QPalette::Highlight));
    focusPen.setStyle(Qt::DotLine);
    painter.setPen(focusPen);
    // A thin outline of a QRect lands one pixel beyond its right and bottom edges, so those sides
    // are drawn in by 4 and the others by 3, which leaves the same distance all round.
    painter.drawRect(
        rect().adjusted(FrameWidth + 1, FrameWidth + 1, -FrameWidth - 2, -FrameWidth - 2));
  }

  // The caption is black whatever the state, while the line below takes the state's colour.
  painter.setPen(FDeparted ? QColor(DepartedText) : QColor(0, 0, 0));
  painter.setFont(CaptionFont());
  const QRect caption = CaptionRect();
  painter.drawText(
      caption, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(CaptionFont()).elidedText(FCaption, Qt::ElideRight, caption.width()));
  if (FDeparted) {
    QFont italic(font());
    italic.setItalic(true);
    painter.setFont(italic);
    painter.drawText(MarkRect(), Qt::AlignRight | Qt::AlignVCenter, MarkText());
  }
  painter.setPen(text);
  painter.setFont(StateFont());
  const QRect state = StateRect();
  painter.drawText(
      state, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(StateFont()).elidedText(StateText(), Qt::ElideRight, state.width()));
  if (ShowsPercent()) {
    painter.drawText(PercentRect(), Qt::AlignRight | Qt::AlignVCenter, PercentText());
  }
}

void TDeviceTile::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on the numeric keypad arrives with KeypadModifier and counts as plain. Other
      // combinations go on to QWidget, so a parent can still use them.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        event->accept();
        Activate();
        return;
      }
      break;
    case Qt::Key_Menu:
      event->accept();
      // There is no pointer position to go by, so the menu is asked for at the middle of the tile.
      emit contextMenuRequested(mapToGlobal(rect().center()));
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

// The dotted line is painted just while the tile has the focus, so both gaining and losing it need
// a repaint.
void TDeviceTile::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void TDeviceTile::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

// Releasing the button outside the tile cancels the click.
void TDeviceTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
  QWidget::mouseReleaseEvent(event);
}

// A double click also ends in two releases, so clicked is emitted before this signal and once more
// after it; receivers must cope with all three.
void TDeviceTile::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit DeviceActivated(FSerialText, FNumber);
  }
  QWidget::mouseDoubleClickEvent(event);
}

void TDeviceTile::contextMenuEvent(QContextMenuEvent* event) {
  emit contextMenuRequested(event->globalPos());
  // Accepted so that the parent does not open a menu of its own for the same click.
  event->accept();
}

void TDeviceTile::changeEvent(QEvent* event) {
  // Both size hints are measured with the font, so the layout has to ask for them again.
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
  }
  QWidget::changeEvent(event);
}
