// Whether the window has a firmware image ready to be written, and what it
// shows about that. An update re-reads the image from the source the window
// names, so an image counts as ready once a Read of that very source has
// succeeded: with the carried image, once it has loaded; with a file, while
// the file box still names the file last read without a fault. Until then
// the file box says so and the update buttons stay disabled, telling why.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/MainForm.h"
#include "app/WindowMessages.h"
#include "devices/DevicePanels.h"

void TMainForm::NoteImageRead(bool loaded) {
  FReadFile = loaded ? edFWFile->currentText() : QString();
  FImageRead = loaded;
  ShowImageState();
}

bool TMainForm::ImageReady() const {
  if (!FExternFirmware) {
    return FResourceLoaded;
  }
  return FImageRead && edFWFile->currentText() == FReadFile;
}

void TMainForm::ShowImageState() {
  const bool ready = ImageReady();
  lblImageState->setToolTip(QString::fromUtf8(MessageText(CurrentLanguage, msgLoadImageFirst)));
  lblImageState->setVisible(!ready);
  FPanels->SetUpdateBlocked(
      ready ? QString() : QString::fromUtf8(MessageText(CurrentLanguage, msgLoadImageFirst)));
  PlaceImageState();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The box's line edit passes Enter on to the box, which hands it back to
  // the line edit once more: taken here, it reads the file once.
  if (watched == edFWFile->lineEdit() && FileBoxDropFilter(event)) {
    return true;
  }
  if (watched == edFWFile && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      btnFwLoadClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::AutoWriteChecked() const {
  // An update without an image to write could only fail; the device waits
  // for the user instead.
  return cbAutoWrite->isChecked() && ImageReady();
}
