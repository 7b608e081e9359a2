// SPDX-License-Identifier: Apache-2.0
// The panel that shows one registered device: serial number, versions, a
// status line, the update button and the progress bar.
#pragma once

#include <QElapsedTimer>
#include <QGroupBox>
#include <QString>

#include "devices/PanelArrangement.h"
#include "link/DevEntry.h"
#include "messages/Language.h"

class QLabel;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class TDevicePanelLayout;

class TFWLoaderDevGroup : public QGroupBox {
  Q_OBJECT

 public:
  // Builds the panel inside `devPanel`, in the column of panels at
  // `position` (0: first; past the last: at the end).
  TFWLoaderDevGroup(QWidget* devPanel, int position, const QString& serialText,
                    const QString& firmwareText, const QString& bootloaderText);
  ~TFWLoaderDevGroup() override;

  // The panel's title: which device it shows. The panel is read out by its
  // title and status line.
  void SetDeviceTitle(const QString& title);
  // The status line in the tone's colour (window text for ltNormal).
  void SetStatus(const QString& text, LogTone tone);
  // What to do about the status, as the status line's tooltip (empty: none).
  void SetStatusAdvice(const QString& advice);

  // An update starts: the bar from 0, showing the time left once parts are
  // written.
  void UpdateStarted();
  // An update has ended; after a success the firmware value shows
  // `writtenFirmware`, the version now in the device.
  void UpdateFinished(bool succeeded, const QString& writtenFirmware);
  // Scrolls the device area so that the whole panel shows.
  void BringIntoView();
  // The update button takes clicks while the device can be updated and
  // nothing else stands in the way; `reason` says what does (empty: nothing),
  // as the button's tooltip.
  void SetUpdateAllowed(bool allowed);
  void SetUpdateBlocked(const QString& reason);

  // The panel's layout, which places the controls below.
  TDevicePanelLayout& Layout() const { return *FLayout; }

  QLabel* SerialCaption;
  QLabel* SerialValue;
  QLabel* FirmwareCaption;
  QLabel* FirmwareValue;
  QLabel* BootloaderCaption;
  QLabel* BootloaderValue;
  QLabel* StatusLabel;
  QPushButton* UpdateButton;
  QProgressBar* ProgressBar;

  // Space around each panel in the device area.
  static constexpr int PanelMargin = 3;

 signals:
  // Anywhere on the panel but its button.
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ShowProgressText();

  void ShowUpdateButton();
  void ShowAccessibleName();

  TDevicePanelLayout* FLayout;
  bool FUpdateAllowed = false;
  QString FUpdateBlocked;
  bool FUpdating = false;  // the bar shows the time left
  QElapsedTimer UpdateClock;
};

// The panel of a registered entry, or null.
inline TFWLoaderDevGroup* PanelOf(const TDevEntry& entry) {
  return static_cast<TFWLoaderDevGroup*>(entry.Panel);
}
