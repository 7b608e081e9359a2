// SPDX-License-Identifier: Apache-2.0
// What the window does for many devices at once: devices that already hold
// the image are left by automatic updating and "Update all waiting" when the
// user asks for it, and the end of the last running update of a batch is
// told on the window and, where the session has one, by a desktop notice.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "app/DesktopNotice.h"
#include "app/MainForm.h"
#include "app/WindowTexts.h"
#include "registry/DeviceRegistry.h"

namespace {

// Room kept between the check box and the History button in the band.
constexpr int BandGap = 8;

}  // namespace

void TMainForm::CreateBatchControls() {
  // Over the file box's caption band, as the History button is.
  cbSkipCurrent =
      new QCheckBox(QString::fromUtf8(MessageText(LanguageRussian, MsgSkipCurrent)), this);
  cbSkipCurrent->setObjectName(QStringLiteral("cbSkipCurrent"));
  cbSkipCurrent->setFont(gbFile->font());
  setTabOrder(cbStartApp, cbSkipCurrent);
  setTabOrder(cbSkipCurrent, btnHistory);
}

bool TMainForm::LeavesDevice(const TDevEntry& entry) {
  if (!cbSkipCurrent->isChecked() || !ImageReady()) {
    return false;
  }
  const std::string held = entry.FirmwareVersion.FormatVersion();
  if (held.empty() || held != FLoadedFirmware.FormatVersion()) {
    return false;
  }
  LogDeviceLine(ltNormal, entry.LogDevice(), FormatMessage(MsgLeftAsCurrent, held));
  return true;
}

void TMainForm::UpdateEnded(std::int32_t resultCode) {
  ++(resultCode == 0 ? FBatchDone : FBatchFailed);
  if (FRegistry->Counts().Updating > 0 || FClosing.load()) {
    return;
  }
  const int done = std::exchange(FBatchDone, 0);
  const int failed = std::exchange(FBatchFailed, 0);
  // The task bar or the window manager shows it until the window is looked at.
  QApplication::alert(this);
  ShowDesktopNotice(windowTitle(),
                    QString::fromStdString(FormatMessage(MsgBatchEnded, done, failed)));
  emit batchEnded(done, failed);
}

void TMainForm::PlaceSkipCurrent() {
  // In the file box's caption band, left of the History button.
  const QRect history = btnHistory->geometry();
  const QSize wanted = cbSkipCurrent->sizeHint();
  const int left = std::max(history.left() - BandGap - wanted.width(), gbFile->x());
  cbSkipCurrent->setGeometry(left, history.y() + (history.height() - wanted.height()) / 2,
                             history.left() - BandGap - left, wanted.height());
  cbSkipCurrent->raise();
}
