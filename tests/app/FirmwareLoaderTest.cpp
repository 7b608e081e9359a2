// SPDX-License-Identifier: Apache-2.0
// The firmware controls of the real window: loading files and the carried
// image, every check's messages, the labels, the history and the "..." button.
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "core/FirmwareImageLoad.h"
#include "core/FirmwareSource.h"
#include "core/ImageFileMessages.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImageBuilder.h"
#include "link/DriverApi.h"
#include "tests/core/FifoTrap.h"

namespace {

const QColor Black(0, 0, 0);
const QColor Red(255, 0, 0);

// A repeatable pattern, so equal sizes give equal images. The cast wraps at 256: byte 0 is 3, byte
// 1 is 10, byte 36 is 255 and byte 37 is 262 - 256 = 6.
std::vector<std::uint8_t> Body(std::size_t size) {
  std::vector<std::uint8_t> body(size);
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return body;
}

// The date is stored with dots, while the window shows and logs it with dashes, as 21-03-2021
// 09:08:07; the tests expect the second form.
std::vector<std::uint8_t> GoodImage() {
  return BuildFirmwareImage("NXSV-10.80", "21.03.2021 09:08:07", Body(4096));
}

QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

// A window in external mode, in English, whose start-up load is behind it.
class FirmwareLoader : public ::testing::Test {
 protected:
  // External mode with no file named: no image is loaded and the history is empty when a test
  // begins.
  void SetUp() override { Start({QStringLiteral("externfirmware")}); }

  // The order matters: the settings must be on disk before the window is made, and Mark comes last
  // so that the lines logged at start-up stay out of NewLines.
  void Start(const QStringList& arguments) {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    Test = MakeTestWindow(Folder, arguments);
    Test->Show();
    Mark();
  }
  TMainForm& Window() { return *Test->Window; }
  // Remembers the length of the log as the index of the next line. If 2 lines are there, First is
  // 2, NewLines starts at index 2 and NewLineColour(0) looks at that same line.
  void Mark() { First = LogLines(Window()).size(); }
  QStringList NewLines() { return LogLines(Window()).mid(First); }
  QColor NewLineColour(int i) { return LogLineColour(Window(), First + i); }
  QStringList History() {
    QStringList items;
    for (int i = 0; i < Window().edFWFile->count(); ++i) {
      items << Window().edFWFile->itemText(i);
    }
    return items;
  }
  // Names the file and presses the button. Mark stands between the two, so NewLines holds just
  // what the read itself logged.
  void Read(const QString& fileName) {
    Window().edFWFile->setEditText(fileName);
    Mark();
    Window().btnFwLoad->click();
  }
  // The three lines of a successful read, in their order. Message 27 ends where the name begins,
  // so the name and the closing quote are appended rather than formatted in; the version and the
  // date go through FormatMessage.
  QStringList LoadedLines(const QString& fileName, const char* version, const char* date) {
    return {NoDeviceLine(MessageText(1, 27) + fileName.toStdString() + "\""),
            NoDeviceLine(FormatMessage(28, std::string(version))),
            NoDeviceLine(FormatMessage(29, std::string(date)))};
  }

  // Members are destroyed in reverse order, so the window goes before the folder in which it still
  // writes its settings.
  TTestFolder Folder;
  std::unique_ptr<TTestWindow> Test;
  int First = 0;
};

TEST_F(FirmwareLoader, AGoodFileIsShownLoggedAndRemembered) {
  const QString path = Folder.WriteFile(QStringLiteral("good.eraw"), GoodImage());
  Read(path);
  EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-10.80"));
  EXPECT_EQ(Window().lblFirmwDate->text(), QStringLiteral("21-03-2021 09:08:07"));
  // The number is the version text without its point: 10.80 becomes 10 * 100 + 80 = 1080.
  EXPECT_EQ(Window().LoadedFirmware().Version, 1080);
  EXPECT_EQ(NewLines(), LoadedLines(path, "NXSV-10.80", "21-03-2021 09:08:07"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(NewLineColour(i), Black);
  }
  EXPECT_EQ(History(), QStringList{path});
  EXPECT_EQ(Window().edFWFile->currentText(), path);
  EXPECT_FALSE(Window().ResourceLoaded());
}

TEST_F(FirmwareLoader, ThePercentSignOfAFileNamePrintsAsItIs) {
  // The name holds %s and %d, which would be replaced or misread if it were ever used as a format
  // string. Only the first line carries the name, so the version and date passed below can be
  // empty.
  const QString path = Folder.WriteFile(QStringLiteral("fw 100%s %d.eraw"), GoodImage());
  Read(path);
  ASSERT_EQ(NewLines().size(), 3);
  EXPECT_EQ(NewLines()[0], LoadedLines(path, "", "")[0]);
}

struct TBadCase {
  const char* Name;
  std::vector<std::uint8_t> Image;
  std::vector<int> Messages;  // red lines, in order; a path in them is the file's
};

TEST_F(FirmwareLoader, BadImagesFailWithTheirMessagesAndChangeNothing) {
  const QString good = Folder.WriteFile(QStringLiteral("good.eraw"), GoodImage());
  // A good image is read first, so that the labels and the history have something to keep when the
  // bad ones fail.
  Read(good);
  ASSERT_EQ(History().size(), 1);

  std::vector<std::uint8_t> longer = GoodImage();
  // One byte after a complete image is enough to make the size wrong.
  longer.push_back(0);
  std::vector<std::uint8_t> badSum = GoodImage();
  // Flipping one bit leaves the length alone, so the size check passes and it is the checksum that
  // fails, with message 33 instead of the size message.
  badSum[9] ^= 0x01;  // a letter of the version text
  std::vector<std::uint8_t> sizeWordOnly = GoodImage();
  sizeWordOnly.resize(6);
  // Message 30 closes each of these failed reads, and the line before it gives the reason. The
  // last image is well formed and only its version text is unusable, so it gets message 30 alone.
  const TBadCase cases[] = {
      // A file of the wrong size is named.
      {"longer.eraw", longer, {MsgWrongSizeOfFile, 30}},
      {"badsum.eraw", badSum, {33, 30}},
      {"short.eraw", sizeWordOnly, {MsgWrongSizeOfFile, 30}},
      {"empty.eraw", {}, {MsgWrongSizeOfFile, 30}},
      {"version.eraw", BuildFirmwareImage("unknown", std::nullopt, Body(64)), {30}},
  };
  for (const TBadCase& c : cases) {
    const QString path = Folder.WriteFile(QString::fromLatin1(c.Name), c.Image);
    Read(path);
    const QStringList lines = NewLines();
    // ASSERT, because the loop below indexes the lines and must not run past a shorter list.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.Messages.size())) << c.Name;
    for (std::size_t i = 0; i < c.Messages.size(); ++i) {
      // The path is offered to each message; one without a place for it, such as 30, comes out
      // unchanged.
      EXPECT_EQ(lines[i],
                NoDeviceLine(FormatText(MessageText(1, c.Messages[i]), path.toStdString())))
          << c.Name;
      EXPECT_EQ(NewLineColour(static_cast<int>(i)), Red) << c.Name;
    }
    // The labels keep what they showed; the history does not change.
    EXPECT_EQ(Window().lblFirmwDate->text(), QStringLiteral("21-03-2021 09:08:07")) << c.Name;
    EXPECT_EQ(History(), QStringList{good}) << c.Name;
  }
  // These failures stay in the log. The error box appears for a block that is too big, as tested
  // further down.
  EXPECT_TRUE(Test->Boxes.empty());
}

TEST_F(FirmwareLoader, AMissingFileIsNamed) {
  const QString missing = Folder.File(QStringLiteral("missing.eraw"));
  const QString folder = Folder.Path();
  // The empty name takes the same way as a missing file: message 31, with nothing where the name
  // would be.
  for (const QString& name : {missing, QString(), folder}) {
    Read(name);
    // A folder is there: it says what it is rather than "not found".
    const std::string said = name == folder
                                 ? FormatMessage(MsgImageFileUnreadable, name.toStdString(),
                                                 std::string(MessageText(1, MsgIsAFolder)))
                                 : FormatMessage(31, name.toStdString());
    const QStringList expected = {NoDeviceLine(said), NoDeviceLine(MessageText(1, 30))};
    EXPECT_EQ(NewLines(), expected) << name.toStdString();
    EXPECT_EQ(NewLineColour(0), Red);
    EXPECT_EQ(NewLineColour(1), Red);
  }
  // No image was read before these failures, so the label still shows its initial "unknown".
  EXPECT_EQ(Window().lblFileVer->text(), English(49));
  EXPECT_TRUE(History().isEmpty());
}

// Until an image is read the file box's date and version say "unknown" in
// the window's own language, and the notice beside them says why.
TEST(FirmwareLoaderLabels, SayUnknownInTheWindowsLanguage) {
  // External mode without a file leaves both labels at their initial text, which has to follow the
  // Language setting and not a fixed language.
  for (const int language : {LanguageEnglish, LanguageRussian}) {
    TTestFolder folder;
    folder.WriteSettings({QStringLiteral("[COMMON]"), language == LanguageEnglish
                                                          ? QStringLiteral("Language=english")
                                                          : QStringLiteral("Language=russian")});
    auto test = MakeTestWindow(folder, {QStringLiteral("externfirmware")});
    test->Show();
    const QString unknown = QString::fromUtf8(MessageText(language, 49));
    EXPECT_EQ(test->Window->lblFirmwDate->text(), unknown) << language;
    EXPECT_EQ(test->Window->lblFileVer->text(), unknown) << language;
    // Beside them, whole at the smallest width: no image is loaded yet.
    EXPECT_TRUE(test->Window->lblImageState->isVisible());
    EXPECT_EQ(test->Window->lblImageState->text(), QString::fromUtf8(MessageText(language, 103)))
        << language;
  }
}

// With no file named at start there is nothing to read: no line about a
// file without a name; the file box says that no image is loaded until one
// is. Enter in the box reads the file typed there, as Read does; another
// name typed afterwards, or a read that fails, is not an image to write.
TEST_F(FirmwareLoader, TheFileBoxSaysWhenNoImageIsLoaded) {
  TMainForm& w = Window();
  const QStringList start = LogLines(w);
  // This is the line that reading an empty name gives, as in AMissingFileIsNamed. Its absence,
  // with that of message 30, shows that start-up did not attempt a read.
  EXPECT_FALSE(start.contains(NoDeviceLine(FormatMessage(31, std::string()))))
      << start.join('\n').toStdString();
  EXPECT_FALSE(start.contains(NoDeviceLine(MessageText(1, 30))));
  EXPECT_FALSE(w.ImageReady());
  ASSERT_TRUE(w.lblImageState->isVisible());
  EXPECT_EQ(w.lblImageState->text(), English(103));
  EXPECT_EQ(w.lblImageState->toolTip(), English(104));
  // Whole, on the row of the date and the version, clear of them.
  const QRect notice = w.lblImageState->geometry();
  // A label narrower than its text would cut it off, so the width is compared with what the text
  // needs in the label's own font.
  EXPECT_GE(notice.width(), QFontMetrics(w.lblImageState->font()).horizontalAdvance(English(103)));
  EXPECT_TRUE(w.gbFile->contentsRect().contains(notice));
  EXPECT_FALSE(notice.intersects(w.lblFirmwDate->geometry()));
  EXPECT_FALSE(notice.intersects(w.lblFileVersion->geometry()));

  const QString path = Folder.WriteFile(QStringLiteral("typed.eraw"), GoodImage());
  QLineEdit* line = w.edFWFile->lineEdit();
  // Real key presses go through the line edit as a user's typing does, so the window reacts to
  // each change of the text.
  QTest::keyClicks(line, path);
  EXPECT_FALSE(w.ImageReady()) << "typed, not yet read";
  Mark();
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(NewLines(), LoadedLines(path, "NXSV-10.80", "21-03-2021 09:08:07"));
  EXPECT_TRUE(w.ImageReady());
  EXPECT_FALSE(w.lblImageState->isVisible());
  EXPECT_EQ(History(), QStringList{path});

  // Readiness depends on the box still naming the file that was read. One more letter makes it
  // another name; taking the letter away makes the image ready again without a second read.
  QTest::keyClick(line, Qt::Key_X);
  EXPECT_FALSE(w.ImageReady()) << "another file named";
  EXPECT_TRUE(w.lblImageState->isVisible());
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_TRUE(w.ImageReady()) << "the file read named again";

  // The typed file was read successfully before, yet after this failed read the box names a file
  // that gave no image, so nothing is ready.
  Read(Folder.File(QStringLiteral("missing.eraw")));
  EXPECT_FALSE(w.ImageReady());
  EXPECT_TRUE(w.lblImageState->isVisible());
}

// The carried image is ready once loaded; nothing is said about it.
TEST(FirmwareLoaderResource, TheCarriedImageIsReadyAtStart) {
  TTestFolder folder;
  // Without arguments the window is not in external mode and uses the image it carries. The
  // language is not set here, so only states are checked and no texts.
  auto test = MakeTestWindow(folder);
  test->Show();
  EXPECT_TRUE(test->Window->ImageReady());
  EXPECT_FALSE(test->Window->lblImageState->isVisible());
}

// A file longer than any image is refused by its size, named with both
// sizes, in the window as in nxfwflash.
TEST_F(FirmwareLoader, AFileLongerThanAnyImageIsNamedWithBothSizes) {
  const QString huge = Folder.File(QStringLiteral("huge.eraw"));
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file by resize gives it a length of 1 GiB (1073741824 bytes) without writing
    // that much data. The block around it closes the file before the window reads it.
    ASSERT_TRUE(file.resize(qint64{1} << 30));  // sparse
  }
  Read(huge);
  const QStringList expected = {
      NoDeviceLine(FormatMessage(MsgImageFileTooLarge, huge.toStdString(), 1LL << 30,
                                 static_cast<long long>(LargestImage))),
      NoDeviceLine(MessageText(1, 30))};
  EXPECT_EQ(NewLines(), expected);
  EXPECT_EQ(NewLineColour(0), Red);
  EXPECT_TRUE(History().isEmpty());
}

// Anything but a regular file fails, named and saying so, and is never
// waited on; a link to a good image is a good image.
TEST_F(FirmwareLoader, OnlyARegularFileIsRead) {
  // Two ways to hang: opening a FIFO for reading normally waits until a writer appears, and with a
  // silent writer the open succeeds but the read waits. The held FIFO covers the second.
  TFifoTrap fifo(Folder.File(QStringLiteral("pipe.eraw")));
  TFifoTrap heldFifo(Folder.File(QStringLiteral("held.eraw")));
  ASSERT_TRUE(fifo.Made());
  ASSERT_TRUE(heldFifo.Made());
  ASSERT_TRUE(heldFifo.HoldOpen());
  // The kind of file has to be judged by what the link leads to. The good link at the end shows
  // that links as such are accepted.
  const QString linkToFifo = Folder.File(QStringLiteral("link-to-pipe.eraw"));
  ASSERT_TRUE(QFile::link(fifo.Path(), linkToFifo));
  const struct {
    const char* Name;
    QString Path;
    TFifoTrap* Trap;
  } cases[] = {
      {"FIFO without writer", fifo.Path(), &fifo},
      {"FIFO with a writer that sends nothing", heldFifo.Path(), &heldFifo},
      {"link to a FIFO", linkToFifo, &fifo},
      {"character device", QStringLiteral("/dev/zero"), &fifo},
  };
  for (const auto& c : cases) {
    // The trap runs the read and tells whether it came back by itself. /dev/zero has no FIFO of
    // its own and borrows one; its danger is different, since reading it never reaches an end.
    const bool returned = c.Trap->ReturnsByItself([&] { Read(c.Path); });
    EXPECT_TRUE(returned) << c.Name << " waited on the FIFO";
    const QStringList expected = {
        NoDeviceLine(FormatMessage(MsgImageFileUnreadable, c.Path.toStdString(),
                                   std::string(MessageText(1, MsgNotARegularFile)))),
        NoDeviceLine(MessageText(1, 30))};
    EXPECT_EQ(NewLines(), expected) << c.Name;
    EXPECT_TRUE(History().isEmpty()) << c.Name;
  }

  const QString good = Folder.WriteFile(QStringLiteral("good.eraw"), GoodImage());
  const QString link = Folder.File(QStringLiteral("link.eraw"));
  ASSERT_TRUE(QFile::link(good, link));
  Read(link);
  EXPECT_EQ(NewLines(), LoadedLines(link, "NXSV-10.80", "21-03-2021 09:08:07"));
  // The history keeps the name as it was given, the link and not the file behind it.
  EXPECT_EQ(History(), QStringList{link});
}

TEST_F(FirmwareLoader, ABadDateIsReportedButTheLoadSucceeds) {
  // The first three dates are present but unusable: 31 February does not exist, words are no date,
  // and hours end at 23. An image with no date at all gives the same "unknown" without a
  // complaint.
  const struct {
    const char* Name;
    std::optional<std::string_view> Date;
    bool Reported;
  } cases[] = {
      {"feb31.eraw", "31.02.2019 10:00:00", true},
      {"words.eraw", "yesterday noon", true},
      {"hour24.eraw", "08.04.2019 24:00:00", true},
      {"nodate.eraw", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const QString path = Folder.WriteFile(QString::fromLatin1(c.Name),
                                          BuildFirmwareImage("NXSV-10.71;", c.Date, Body(100)));
    Read(path);
    QStringList expected = LoadedLines(path, "NXSV-10.71;", "unknown");
    if (c.Reported) {
      // The complaint about the date is logged before the three lines of the successful load, so
      // it is put in front.
      expected.prepend(NoDeviceLine(MessageText(1, 32)));
    }
    EXPECT_EQ(NewLines(), expected) << c.Name;
    if (c.Reported) {
      EXPECT_EQ(NewLineColour(0), Red) << c.Name;
    }
    EXPECT_EQ(Window().lblFirmwDate->text(), English(49)) << c.Name;
    EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-10.71;")) << c.Name;
  }
}

TEST_F(FirmwareLoader, HistoryHoldsEachNameOnceNewestFirst) {
  const QString a = Folder.WriteFile(QStringLiteral("a.eraw"), GoodImage());
  const QString b = Folder.WriteFile(QStringLiteral("b.eraw"), GoodImage());
  // Needs a file system that tells letter case apart; otherwise this would overwrite a.eraw
  // instead of making a second file.
  const QString upper = Folder.WriteFile(QStringLiteral("A.eraw"), GoodImage());
  Read(a);
  Read(b);
  Read(a);
  // Reading a again neither adds it twice nor moves it: b was added last and stays in front. The
  // order is that of first being added, not of last use.
  EXPECT_EQ(History(), (QStringList{b, a}));
  // A name that differs only in letter case is another name.
  Read(upper);
  EXPECT_EQ(History(), (QStringList{upper, b, a}));
  EXPECT_EQ(Window().edFWFile->currentText(), upper);
}

TEST_F(FirmwareLoader, ImagesMadeByTheImageToolLoad) {
  const QString fwpack = BuildDir() + QStringLiteral("/tools/fwpack");
  ASSERT_TRUE(QFileInfo(fwpack).isExecutable()) << fwpack.toStdString();
  // At 70000 bytes the body is longer than 65535, the most a 16-bit count can hold.
  Folder.WriteFile(QStringLiteral("body.bin"), Body(70000));
  const QString image = Folder.File(QStringLiteral("tool.raw"));
  QProcess tool;
  tool.start(fwpack, {QStringLiteral("build"), QStringLiteral("--version"),
                      QStringLiteral("NXSV-2.05 beta"), QStringLiteral("--date"),
                      QStringLiteral("01.02.2020 03:04:05"), QStringLiteral("--body"),
                      Folder.File(QStringLiteral("body.bin")), QStringLiteral("-o"), image});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  Read(image);
  // The space in "NXSV-2.05 beta" given to the tool is gone in what the window shows.
  EXPECT_EQ(NewLines(), LoadedLines(image, "NXSV-2.05beta", "01-02-2020 03:04:05"));
  EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-2.05beta"));
}

// Unlike the bad images above, this failure is told in a box and leaves the log untouched, even
// without message 30. One byte over MaxFirmwareBlockSize is refused, while a body of exactly that
// size loads.
TEST_F(FirmwareLoader, ABlockTooBigAbandonsTheLoadWithAnErrorBox) {
  const QString good = Folder.WriteFile(QStringLiteral("good.eraw"), GoodImage());
  Read(good);
  const QString big = Folder.WriteFile(
      QStringLiteral("big.eraw"),
      BuildFirmwareImage("NXSV-11.00", "01.01.2022 00:00:00", Body(MaxFirmwareBlockSize + 1)));
  Read(big);
  ASSERT_EQ(Test->Boxes.size(), 1u);
  EXPECT_EQ(Test->Boxes[0].Title, QStringLiteral("Navrix Firmware Loader"));
  EXPECT_EQ(Test->Boxes[0].Text, English(50));
  // No label changes and no further line for that load.
  EXPECT_TRUE(NewLines().isEmpty());
  // The good image read first still stands in the label and in the history, so the abandoned load
  // replaced nothing.
  EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-10.80"));
  EXPECT_EQ(History(), QStringList{good});

  // The largest body that fits still loads.
  const QString largest =
      Folder.WriteFile(QStringLiteral("largest.eraw"),
                       BuildFirmwareImage("NXSV-11.00", std::nullopt, Body(MaxFirmwareBlockSize)));
  Read(largest);
  EXPECT_EQ(Window().lblFileVer->text(), QStringLiteral("NXSV-11.00"));
}

TEST(FirmwareLoaderAtStart, ABlockTooBigDoesNotStopStartUp) {
  TTestFolder folder;
  const QString big = folder.WriteFile(
      QStringLiteral("big.eraw"),
      BuildFirmwareImage("NXSV-11.00", std::nullopt, Body(MaxFirmwareBlockSize + 10)));
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
  // Naming an existing *.eraw file as an argument makes the window read it during start-up, so the
  // box comes up while FormShow is still at work.
  auto test = MakeTestWindow(folder, {big});
  test->Show();
  ASSERT_EQ(test->Boxes.size(), 1u);
  EXPECT_EQ(test->Boxes[0].Text, English(50));
  // The steps after the load ran.
  EXPECT_TRUE(test->Window->edFWFile->isVisible());
  EXPECT_EQ(test->Window->edFWFile->view()->minimumWidth(), 500);
  // Nothing but which link serves FTDI devices.
  EXPECT_EQ(LogLines(*test->Window),
            QStringList{NoDeviceLine(FormatMessage(FtdiAvailable() ? 91 : 90))});
}

TEST(FirmwareLoaderResource, ReadingTheCarriedImageNeverTouchesTheHistory) {
  TTestFolder folder;
  folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                        QStringLiteral("[FILES]"), QStringLiteral("0=kept.eraw")});
  // No argument is given, so the window uses the carried image, while the history comes from the
  // [FILES] section of the settings.
  auto test = MakeTestWindow(folder);
  test->Show();
  TMainForm& w = *test->Window;
  ASSERT_EQ(w.edFWFile->count(), 1);
  w.edFWFile->setEditText(QStringLiteral("typed.eraw"));
  const int before = LogLines(w).size();
  // Calls the handler directly, so it runs whatever state the button is in; click() does nothing
  // on a disabled button. The typed name is neither read nor added to the history.
  w.btnFwLoadClick();
  EXPECT_TRUE(w.ResourceLoaded());
  EXPECT_EQ(w.edFWFile->count(), 1);
  EXPECT_EQ(w.edFWFile->itemText(0), QStringLiteral("kept.eraw"));
  const QStringList lines = LogLines(w).mid(before);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], NoDeviceLine(MessageText(1, 26)));
  EXPECT_EQ(lines[1], NoDeviceLine("Firmware version \"NXSV-10.71;\""));
  EXPECT_EQ(lines[2], NoDeviceLine("Date of compilation \"08-04-2019 15:26:20\""));
}

TEST_F(FirmwareLoader, OpenButtonPutsTheChosenFileInTheBoxAndReadsIt) {
  const QString start = Folder.WriteFile(QStringLiteral("start.eraw"), GoodImage());
  const QString chosen = Folder.WriteFile(QStringLiteral("chosen.raw"), GoodImage());
  // Text already in the box is what the dialog should open on; the check of initial below relies
  // on it.
  Window().edFWFile->setEditText(start);
  QStringList filters;
  QStringList initial;
  // Set up before the click, because click() does not return until the dialog has closed. The
  // locals captured by reference are therefore still alive when the answer runs.
  WhenDialogOpens([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    // Taken before selectFile, which replaces the selection the dialog opened with.
    initial = dialog.selectedFiles();
    dialog.selectFile(chosen);
    // accept is protected in QFileDialog but public in QDialog. As it is virtual, the call through
    // the base class still runs the file dialog's own version.
    static_cast<QDialog&>(dialog).accept();  // QFileDialog hides it
  });
  // Comes after the box was filled and before the click, so NewLines shows that choosing a file
  // also reads it, with no press of the load button.
  Mark();
  Window().btnFwOpen->click();
  EXPECT_EQ(filters,
            (QStringList{QStringLiteral("Encode Raw binary (*.eraw)"),
                         QStringLiteral("Raw binary (*.raw)"), QStringLiteral("Any files (*)")}));
  EXPECT_EQ(initial, QStringList{start});
  EXPECT_EQ(Window().edFWFile->currentText(), chosen);
  EXPECT_EQ(NewLines(), LoadedLines(chosen, "NXSV-10.80", "21-03-2021 09:08:07"));
  EXPECT_EQ(History(), QStringList{chosen});
}

TEST_F(FirmwareLoader, CancellingTheDialogChangesNothing) {
  // No such file exists, so an attempt to read it would have logged an error; the empty NewLines
  // below shows that cancelling starts no read.
  Window().edFWFile->setEditText(QStringLiteral("as.typed"));
  WhenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
  Mark();
  Window().btnFwOpen->click();
  EXPECT_EQ(Window().edFWFile->currentText(), QStringLiteral("as.typed"));
  EXPECT_TRUE(NewLines().isEmpty());
}

}  // namespace
