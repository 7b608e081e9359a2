// SPDX-License-Identifier: Apache-2.0
// Choosing an image without the externfirmware switch: an image file
// dropped on the window or on its file box, and "Open firmware image..."
// (Ctrl+O), read with the same checks and log lines as the file box; and
// the firmware labels' tooltip with the image's source and SHA-256.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppTestSupport.h"
#include "app/WindowMessages.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

// Fills 4096 bytes with i * 5 + 1 cut to a byte: 1, 6, 11 and so on, with i = 51 giving 256,
// stored as 0. The result is the same on each call, and the tooltip test relies on that when it
// hashes a second GoodImage() to compare with the file it dropped.
std::vector<std::uint8_t> GoodImage() {
  std::vector<std::uint8_t> body(4096);
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<std::uint8_t>(i * 5 + 1);
  }
  // The version and date given here come back in the log lines LoadedLines expects; the date is
  // written with dots here and logged with dashes, 02-05-2022.
  return BuildFirmwareImage("NXSV-10.90", "02.05.2022 11:12:13", body);
}

// Gives the digest as lower-case hex, the form the tooltip is compared with. The view does not
// copy the bytes, so they must live until the hash is done.
QString Sha256(const std::vector<std::uint8_t>& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex());
}

// A window started without the switch, in English: the carried image.
class ImageChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    Test = MakeTestWindow(Folder);
    Test->Show();
    // Counted after Show, so lines logged while the window starts are not taken for a test's own.
    First = LogLines(Window()).size();
  }
  TMainForm& Window() { return *Test->Window; }
  // Lines logged since First was last set. A test with a second step sets First again before it,
  // or the first step's lines would be counted twice.
  QStringList NewLines() { return LogLines(Window()).mid(First); }
  // The three lines of a successful read, in order: the path, the version, the date. The closing
  // quote after the path is added here, as message 27 is only the text before it.
  QStringList LoadedLines(const QString& path) {
    return {NoDeviceLine(MessageText(LanguageEnglish, 27) + path.toStdString() + "\""),
            NoDeviceLine(FormatMessage(28, std::string("NXSV-10.90"))),
            NoDeviceLine(FormatMessage(29, std::string("02-05-2022 11:12:13")))};
  }
  // The file controls show, and the window reads its image from the box.
  void ExpectFileMode(const QString& path) {
    EXPECT_TRUE(Window().ExternFirmware());
    // The element type is spelled out because the controls are of different widget classes, from
    // which no common type could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Window().edFWFile, Window().btnFwLoad, Window().btnFwOpen, Window().lblFileName}) {
      EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    }
    EXPECT_EQ(Window().edFWFile->currentText(), path);
  }

  TTestFolder Folder;
  // Declared after Folder, so it is destroyed first and the window is gone before its folder is.
  std::unique_ptr<TTestWindow> Test;
  int First = 0;
};

TEST_F(ImageChoice, ADroppedImageFileIsReadAsTheFileBoxReadsIt) {
  // The starting state must be the carried image with the file box hidden; otherwise the checks
  // after the drop would not show that the drop changed the mode.
  ASSERT_TRUE(Window().ResourceLoaded());
  ASSERT_FALSE(Window().edFWFile->isVisible());
  // The upper-case extension is deliberate: the drop must be accepted whatever the letter case.
  const QString path = Folder.WriteFile(QStringLiteral("dropped.ERAW"), GoodImage());
  ASSERT_TRUE(DropUrls(&Window(), {QUrl::fromLocalFile(path)}));
  EXPECT_EQ(NewLines(), LoadedLines(path));
  ExpectFileMode(path);
  EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-10.90"));
  EXPECT_TRUE(Window().ImageReady());
  EXPECT_EQ(Window().edFWFile->itemText(0), path) << "remembered as a read file is";
  const QString tip = Window().lblFileVer->toolTip();
  EXPECT_EQ(tip, QString::fromStdString(FormatMessage(msgImageOriginHint,
                                                      QDir::toNativeSeparators(path).toStdString(),
                                                      Sha256(GoodImage()).toStdString())));
  for (QLabel* label : {Window().lblFileDate, Window().lblFirmwDate, Window().lblFileVersion}) {
    EXPECT_EQ(label->toolTip(), tip) << label->objectName().toStdString();
  }
}

// Bad images get the same lines as in the file box, and the window still
// takes its image from the box, which now says no image is ready.
TEST_F(ImageChoice, ADroppedBadImageGetsTheFileBoxsMessages) {
  std::vector<std::uint8_t> bad = GoodImage();
  // Flipping all eight bits changes the byte whatever its value was, so the image surely differs
  // from the good one.
  bad[10] ^= 0xFF;
  const QString path = Folder.WriteFile(QStringLiteral("bad.eraw"), bad);
  ASSERT_TRUE(DropUrls(&Window(), {QUrl::fromLocalFile(path)}));
  EXPECT_EQ(NewLines(), (QStringList{NoDeviceLine(MessageText(LanguageEnglish, 33)),
                                     NoDeviceLine(MessageText(LanguageEnglish, 30))}));
  ExpectFileMode(path);
  EXPECT_FALSE(Window().ImageReady());
  EXPECT_TRUE(Window().lblImageState->isVisible());

  // Only a path, with no file written to it: a drop is accepted by its name, and the failure to
  // read it is then logged with message 31.
  const QString missing = Folder.File(QStringLiteral("gone.eraw"));
  First = LogLines(Window()).size();
  ASSERT_TRUE(DropUrls(&Window(), {QUrl::fromLocalFile(missing)}));
  EXPECT_EQ(NewLines(), (QStringList{NoDeviceLine(FormatMessage(31, missing.toStdString())),
                                     NoDeviceLine(MessageText(LanguageEnglish, 30))}));
}

struct TRefusedDrop {
  const char* Name;
  // A function rather than a ready list, because the files must be written into the test's own
  // folder, which does not exist yet when the table is built.
  std::function<QList<QUrl>(const TTestFolder&)> Urls;
};

const TRefusedDrop RefusedDrops[] = {
    {"otherextension",
     [](const TTestFolder& f) {
       return QList<QUrl>{QUrl::fromLocalFile(f.WriteFile(QStringLiteral("notes.txt"), {1}))};
     }},
    {"twofiles",
     [](const TTestFolder& f) {
       // Each file would be accepted alone, so only their number can be the ground for refusal.
       return QList<QUrl>{QUrl::fromLocalFile(f.WriteFile(QStringLiteral("a.eraw"), GoodImage())),
                          QUrl::fromLocalFile(f.WriteFile(QStringLiteral("b.eraw"), GoodImage()))};
     }},
    {"notlocal",
     [](const TTestFolder&) {
       // The extension is an accepted one, which leaves the address not being a local file as the
       // only ground.
       return QList<QUrl>{QUrl(QStringLiteral("https://example.org/fw.eraw"))};
     }},
    {"nothing", [](const TTestFolder&) { return QList<QUrl>{}; }},
};

class RefusedImageDrop : public ImageChoice, public ::testing::WithParamInterface<TRefusedDrop> {};

TEST_P(RefusedImageDrop, IsNotTakenAndChangesNothing) {
  EXPECT_FALSE(DropUrls(&Window(), GetParam().Urls(Folder)));
  EXPECT_TRUE(NewLines().isEmpty());
  EXPECT_FALSE(Window().ExternFirmware());
  EXPECT_TRUE(Window().ResourceLoaded());
  EXPECT_FALSE(Window().edFWFile->isVisible());
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Drops, RefusedImageDrop, ::testing::ValuesIn(RefusedDrops),
                         [](const auto& info) { return std::string(info.param.Name); });

// Dropped on the file box, the file is read, not pasted in as a URL.
TEST(ImageChoiceFileBox, AFileDroppedOnTheBoxIsRead) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
  auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
  test->Show();
  TMainForm& w = *test->Window;
  const QString path = folder.WriteFile(QStringLiteral("boxed.raw"), GoodImage());
  const int first = LogLines(w).size();
  // Sent to the line edit inside the box, the widget under the pointer in a real drop, which by
  // itself would insert the URL as text.
  ASSERT_TRUE(DropUrls(w.edFWFile->lineEdit(), {QUrl::fromLocalFile(path)}));
  EXPECT_EQ(w.edFWFile->currentText(), path);
  // value(0) gives an empty string when nothing was logged, so the check fails instead of reading
  // past the end.
  EXPECT_EQ(LogLines(w).mid(first).value(0),
            NoDeviceLine(MessageText(LanguageEnglish, 27) + path.toStdString() + "\""));
  EXPECT_TRUE(w.ImageReady());
}

TEST_F(ImageChoice, CtrlOOpensTheDialogAndReadsTheChosenFile) {
  EXPECT_EQ(Window().actOpenFirmwareImage->text(),
            QString::fromUtf8(MessageText(LanguageEnglish, msgOpenFirmwareImage)));
  EXPECT_TRUE(Window().gbFile->actions().contains(Window().actOpenFirmwareImage));
  const QString path = Folder.WriteFile(QStringLiteral("chosen.eraw"), GoodImage());
  // Arranged before the key press, so that the handler is already waiting when the dialog comes
  // up.
  WhenDialogOpens([&](QFileDialog& dialog) {
    dialog.selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
  });
  // A shortcut fires only in the active window.
  Window().activateWindow();
  QTest::keyClick(&Window(), Qt::Key_O, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_EQ(NewLines(), LoadedLines(path));
  ExpectFileMode(path);

  // Cancelled: nothing changes.
  First = LogLines(Window()).size();
  WhenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
  Window().actOpenFirmwareImage->trigger();
  EXPECT_TRUE(NewLines().isEmpty());
  EXPECT_EQ(Window().edFWFile->currentText(), path);
}

// The carried image is named as such, with its own SHA-256.
TEST_F(ImageChoice, TheCarriedImagesTooltipNamesIt) {
  // The expected digest is computed from the resource's bytes themselves, not from anything the
  // window reports.
  QFile carried(QStringLiteral(":/RC_DATA/FRMV"));
  ASSERT_TRUE(carried.open(QIODevice::ReadOnly));
  const QString sha = QString::fromLatin1(
      QCryptographicHash::hash(carried.readAll(), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(
      Window().lblFileVer->toolTip(),
      QString::fromStdString(FormatMessage(
          msgImageOriginHint, std::string(MessageText(LanguageEnglish, msgCarriedImageOrigin)),
          sha.toStdString())));
}

}  // namespace
