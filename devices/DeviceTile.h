// SPDX-License-Identifier: Apache-2.0
// One device's tile in the overview: its caption, the state in colour and
// word, the percentage of its update and a thin bar. Drawn by the tile
// itself, so that progress repaints the tile and nothing is laid out anew;
// its size depends on its caption and the language only.
#pragma once

#include <QBasicTimer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "devices/TileState.h"

class TDeviceTile : public QWidget {
  Q_OBJECT

 public:
  // `serialText` and `number` tell the device to whoever the tile is
  // activated for; `caption` is what the tile shows of it.
  TDeviceTile(const QString& caption, const QString& serialText, std::int32_t number,
              QWidget* parent = nullptr);

  // A device listed anew under this tile (it came back): its texts.
  void SetDevice(const QString& caption, std::int32_t number);
  // How the device is named to someone who does not see the tile (its
  // serial, and its port's name where the station gives one); the tile's
  // accessible name is this with its state.
  void SetSpokenName(const QString& name);
  // What a click does: the tile asks for its device's panel.
  void Activate();
  void SetState(TTileState state);
  // Shown at once, or within a quarter of a second of the last one shown;
  // the state at once.
  void SetPercent(int percent);
  // The device went away; the tile keeps its state, greyed.
  void SetDeparted(bool departed);
  // The device's status line and, after an update that did not succeed, what
  // to do about it: the tile's tooltip.
  void SetStatusText(const QString& status);
  void SetAdvice(const QString& advice);

  const QString& Caption() const { return FCaption; }
  const QString& SerialText() const { return FSerialText; }
  std::int32_t Number() const { return FNumber; }
  TTileState State() const { return FState; }
  int Percent() const { return FPercent; }
  bool Departed() const { return FDeparted; }
  const QString& Advice() const { return FAdvice; }

  // The texts as drawn, and where: the caption and, on a departed tile, the
  // unplugged mark on the first line; the state word and the percentage
  // (empty when not shown) on the second.
  QString StateText() const;
  QString MarkText() const;
  QString PercentText() const;
  QRect CaptionRect() const;
  QRect MarkRect() const;
  QRect StateRect() const;
  QRect PercentRect() const;
  QFont CaptionFont() const;
  QFont StateFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();
  // Double-click: the device the tile stands for.
  void DeviceActivated(const QString& serialText, std::int32_t number);
  void contextMenuRequested(const QPoint& globalPos);
  // The state or whether the device is there changed.
  void stateChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int LineHeight() const;
  QRect LineRect(int line) const;
  // Where a failed update stopped shows only once it had written something.
  bool ShowsPercent() const;
  // The widest the second line can be in the current language.
  int WidestStateLine() const;
  int MarkWidth() const;
  // The tooltip and the accessible name and description.
  void ShowTexts();

  QString FCaption;
  QString FSerialText;
  QString FSpokenName;
  std::int32_t FNumber;
  TTileState FState = TTileState::Waiting;
  int FPercent = 0;
  bool FDeparted = false;
  QString FStatus;
  QString FAdvice;
  QBasicTimer FRepaintTimer;  // later percentages wait for it to be shown
  int FPaintedPercent = 0;
};
