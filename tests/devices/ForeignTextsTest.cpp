// SPDX-License-Identifier: Apache-2.0
// Texts the window did not write itself (a device's versions and serial, an
// image file's version and date, the system's node and port) are shown as
// plain text: what looks like markup shows as the characters it is.
#include <QLabel>
#include <QTextDocument>

#include "UpdateTestSupport.h"
#include "devices/DevicePanels.h"

namespace {

class ForeignTexts : public TUpdateTest {};

TEST_F(ForeignTexts, PanelAndImageLabelsShowMarkupAsText) {
  const QString image =
      WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80<b>bold</b>", Body(2, -1, 0, 0x51));
  StartExternal(image);
  ASSERT_TRUE(WaitForScans());
  const std::string firmware = "NXSV-10.70<img src=x>";
  const std::string loader = "NXBL-1.05<b>x</b>";
  ASSERT_TRUE(PlugAndAdopt("1701", {"--firmware", firmware, "--loader", loader}));
  TFWLoaderDevGroup* panel = Panel(1701);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->FirmwareValue->text().toStdString(), firmware);
  EXPECT_EQ(panel->BootloaderValue->text().toStdString(), loader);
  for (const QLabel* label : panel->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }

  // The image's version is read when an update starts.
  ClickUpdate(1701);
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ((*Window)->lblFileVer->text(), QStringLiteral("NXSV-10.80<b>bold</b>"));
  EXPECT_EQ((*Window)->lblFileVer->textFormat(), Qt::PlainText);
  EXPECT_EQ((*Window)->lblFirmwDate->textFormat(), Qt::PlainText);
}

TEST_F(ForeignTexts, ATooltipThatLooksLikeMarkupIsShownAsText) {
  TDevEntry entry("7001", 0, dkKernelSerial);
  entry.Node = "<b>ttyUSB0</b>";
  const QString tip = LinkToolTip(entry);
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText().toStdString(), "serial <b>ttyUSB0</b>\n7001");

  entry.Node = "/dev/ttyUSB0";
  EXPECT_EQ(LinkToolTip(entry).toStdString(), "serial /dev/ttyUSB0\n7001") << "plain stays plain";
}

}  // namespace
