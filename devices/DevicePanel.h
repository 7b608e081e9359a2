// The panel that shows one registered device: serial number, versions, a
// status line, the update button and the progress bar.
#pragma once

#include <QGroupBox>
#include <QString>

#include "app/language/Language.h"
#include "devices/entry/DevEntry.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFWLoaderDevGroup : public QGroupBox {
  Q_OBJECT

 public:
  // Builds the panel inside `devPanel`, stacked below the panels already
  // there. `top` is where the panel asks to be placed; panels keep the order
  // in which they were built.
  TFWLoaderDevGroup(QWidget* devPanel, int top, const QString& serialText,
                    const QString& firmwareText, const QString& bootloaderText);
  ~TFWLoaderDevGroup() override;

  // The status line in the tone's colour (window text for ltNormal).
  void SetStatus(const QString& text, LogTone tone);

  QLabel* SerialCaption;
  QLabel* SerialValue;
  QLabel* FirmwareCaption;
  QLabel* FirmwareValue;
  QLabel* BootloaderCaption;
  QLabel* BootloaderValue;
  QLabel* StatusLabel;
  QPushButton* UpdateButton;
  QProgressBar* ProgressBar;

  static constexpr int PanelHeight = 90;
  static constexpr int PanelMargin = 3;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceAnchoredControls();

  int BootloaderCaptionRightGap = 0;  // distance kept to the right edge
  int BootloaderValueRightGap = 0;
};

// The panel of a registered entry, or null.
inline TFWLoaderDevGroup* PanelOf(const TDevEntry& entry) {
  return static_cast<TFWLoaderDevGroup*>(entry.Panel);
}

// Left edge of the bootloader caption for a device area `devPanelWidth` wide.
int BootloaderCaptionLeft(int devPanelWidth);
