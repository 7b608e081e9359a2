// SPDX-License-Identifier: Apache-2.0
// Successful updates through the window: the panel's button, the carried
// image, two devices at once, automatic updates on plug-in, the "Start
// application" box, and an image file changed after it was read.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "firmware/FirmwareImage.h"

namespace {

using UpdateTest = TUpdateTest;

// Every state the panel showed while its thread ran: message 16 in the
// status line and the button disabled; the bar only moving forward, to 100.
void ExpectWritingStates(const std::vector<TPanelSnapshot>& snapshots, std::int32_t serial) {
  // Guards the call to back() below. An ASSERT in a void helper leaves only the helper, so the
  // calling test still goes on to its own checks.
  ASSERT_FALSE(snapshots.empty()) << serial << ": the bar never moved";
  int previous = 0;
  for (const auto& s : snapshots) {
    EXPECT_FALSE(s.ButtonEnabled) << serial << " at " << s.Progress;
    EXPECT_EQ(s.Status.toStdString(), MessageText(LanguageEnglish, 16))
        << serial << " at " << s.Progress;
    // Equal values pass and only a step backwards fails. The first snapshot is compared with 0.
    EXPECT_GE(s.Progress, previous) << serial;
    previous = s.Progress;
  }
  EXPECT_EQ(snapshots.back().Progress, 100) << serial;
}

// Compares one update from three sides: the panel states sampled while it ran, the order of its
// log lines, and the flash contents against a computed expectation. The body is 2 * 4096 + 1000 =
// 9192 bytes and lands in sectors 10 to 12, so body sector 1 is flash sector 11.
TEST_F(UpdateTest, ClickWritesTheImageAndShowsEachStepOnThePanelAndInTheLog) {
  // Sector 11 empty, sector 12 partly used: skipped, then padded with 0xFF.
  const auto body = Body(3, 1, 1000, 0x11);
  const QString path = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body);
  StartExternal(path);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1201"));
  // Must be read before the click, since the expected flash is this dump with the image laid over
  // it.
  const auto before = Flash("1201");
  ASSERT_FALSE(before.empty());
  WatchPanel(1201);
  // Searches start at this index, so lines from the start-up and the plug-in cannot be taken for
  // lines of the update.
  const int first = static_cast<int>(Log().size());

  ClickUpdate(1201);
  // StartUpdate has run: the panel shows the update before any request of
  // the thread is served.
  EXPECT_FALSE(Panel(1201)->UpdateButton->isEnabled());
  EXPECT_EQ(Panel(1201)->StatusLabel->text().toStdString(), Message(16));
  EXPECT_EQ(StatusColour(1201), Green);
  ASSERT_TRUE(WaitForUpdates());

  // Comparing the whole vector also proves that the update reported its result exactly once.
  EXPECT_EQ(Results(1201), std::vector<std::int32_t>{0});
  ExpectWritingStates(Snapshots(1201), 1201);
  EXPECT_TRUE(Panel(1201)->UpdateButton->isEnabled());
  EXPECT_EQ(Panel(1201)->StatusLabel->text().toStdString(), Message(24));
  EXPECT_EQ(StatusColour(1201), Green);
  EXPECT_EQ(Panel(1201)->ProgressBar->value(), 100);

  // Message 15, then the re-read's lines, then the write, then message 25.
  const int started = FindLine(1201, Exactly(Message(15)), first);
  // The path is appended to message 27 and followed by the closing quote. Lines about the image
  // file carry device number 0 rather than the serial of the device being updated.
  const std::string source = Message(27) + path.toStdString() + "\"";
  const int read = FindLine(0, Exactly(source), first);
  const int version = FindLine(0, Exactly(FormatMessage(28, std::string("NXSV-10.80"))), first);
  // The image is built with the date 01.02.2023, while the log shows the same date with dashes.
  const int date =
      FindLine(0, Exactly(FormatMessage(29, std::string("01-02-2023 10:11:12"))), first);
  const int sectors = FindLine(1201, Exactly(FormatMessage(51, 10, 12)), first);
  const int skipped = FindLine(1201, Timed(54, 11), first);
  const int done = FindLine(1201, Timed(25), first);
  // Once started is known to be found, the strict chain below proves the rest: a missing line is
  // -1 and would break the comparison with the line before it.
  ASSERT_GE(started, first);
  EXPECT_LT(started, read);
  EXPECT_EQ(read + 1, version);
  EXPECT_EQ(version + 1, date);
  EXPECT_LT(date, sectors);
  EXPECT_LT(sectors, skipped);
  EXPECT_LT(skipped, done);
  EXPECT_EQ(done + 1, static_cast<int>(Log().size())) << "the result is the last line";
  EXPECT_EQ(LineColour(started), Black);
  EXPECT_EQ(LineColour(done), Black);
  // Sector 13 is the first one behind the three that the body covers.
  EXPECT_EQ(FindLine(1201, Timed(57, 13), first), -1) << "trailing sectors are not touched";

  const auto after = Flash("1201");
  EXPECT_TRUE(after == LaidOver(before, LayoutE, body)) << "flash differs from the image";
}

// Parses the embedded resource itself to get the expected body, then updates from a window started
// without an external file. The flash must match the single block of that resource, so the test
// needs no knowledge of its size or version.
TEST_F(UpdateTest, TheCarriedImageIsWrittenWhole) {
  QFile resource(QStringLiteral(":/RC_DATA/FRMV"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray bytes = resource.readAll();
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  TFirmwareVersion version;
  TFirmwareBlockList blocks;
  // The parser's messages are dropped here; only its success and the block it yields matter to the
  // test.
  ASSERT_TRUE(ParseFirmwareImage(image, version, blocks, [](const std::string&) {}));
  ASSERT_EQ(blocks.size(), 1u);
  const std::vector<std::uint8_t> body = blocks[0]->Data;

  StartCarried();
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1202"));
  const auto before = Flash("1202");
  ClickUpdate(1202);
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(Results(1202), std::vector<std::int32_t>{0});
  EXPECT_NE(LogIndex(0, Message(26)), -1);
  EXPECT_EQ(Panel(1202)->ProgressBar->value(), 100);
  EXPECT_TRUE(Flash("1202") == LaidOver(before, LayoutE, body)) << "flash differs from the image";
}

// Each device has its own sector layout, so the same body is looked for at different places: from
// sector 10 on the first device and from sector 4 on the second. The expected flash therefore uses
// LayoutE for one and LayoutB for the other.
TEST_F(UpdateTest, TwoDevicesOfEitherLibraryAreWrittenAtTheSameTime) {
  const auto body = Body(4, -1, 0, 0x42);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1301"));
  ASSERT_TRUE(PlugAndAdopt("1302", {"--kind", "nxusb", "--processor", "0x0000BC88"}));
  const auto beforeFtdi = Flash("1301");
  const auto beforeNxusb = Flash("1302");
  WatchPanel(1301);
  WatchPanel(1302);
  const int first = static_cast<int>(Log().size());

  ClickUpdate(1301);
  ClickUpdate(1302);
  ASSERT_TRUE(WaitForUpdates(2));

  EXPECT_EQ(Results(1301), std::vector<std::int32_t>{0});
  EXPECT_EQ(Results(1302), std::vector<std::int32_t>{0});
  ExpectWritingStates(Snapshots(1301), 1301);
  ExpectWritingStates(Snapshots(1302), 1302);
  for (std::int32_t serial : {1301, 1302}) {
    EXPECT_EQ(Panel(serial)->StatusLabel->text().toStdString(), Message(24)) << serial;
    EXPECT_TRUE(Panel(serial)->UpdateButton->isEnabled()) << serial;
  }
  // Each device's sector work starts before the other's update has ended.
  const int firstSectorFtdi = FindLine(1301, Timed(53, 10), first);
  const int firstSectorNxusb = FindLine(1302, Timed(53, 4), first);
  const int doneFtdi = FindLine(1301, Timed(25), first);
  const int doneNxusb = FindLine(1302, Timed(25), first);
  ASSERT_NE(firstSectorFtdi, -1);
  ASSERT_NE(firstSectorNxusb, -1);
  // Had the updates run one after the other, the first to finish would have logged message 25
  // before the other's first sector, and one of these two comparisons would fail. Both hold only
  // if the updates overlapped.
  EXPECT_LT(firstSectorFtdi, doneNxusb);
  EXPECT_LT(firstSectorNxusb, doneFtdi);

  EXPECT_TRUE(Flash("1301") == LaidOver(beforeFtdi, LayoutE, body));
  EXPECT_TRUE(Flash("1302") == LaidOver(beforeNxusb, LayoutB, body));
}

TEST_F(UpdateTest, UpdateAutomaticallyWritesANewBootloaderDeviceButNotAFirmwareOne) {
  const auto body = Body(2, -1, 0, 0x23);
  // The fifth number of MainForm is 1 here, which ticks the automatic update box, as the next
  // check confirms.
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body),
                {QStringLiteral("MainForm=0,0,900,600,1,165,0,0")});
  ASSERT_TRUE((*Window)->cbAutoWrite->isChecked());
  ASSERT_TRUE(WaitForScans());

  // Plugged in first, so this device has the whole update of 1402 in which a wrongly started
  // update of its own could show up in the log.
  ASSERT_TRUE(PlugAndAdopt("1401", {"--mode", "firmware"}));
  ASSERT_TRUE(PlugAndAdopt("1402"));
  const auto before = Flash("1402");
  ASSERT_TRUE(WaitForUpdates());

  EXPECT_EQ(Results(1402), std::vector<std::int32_t>{0});
  // No click: message 15 follows the connection lines at once.
  const int mode = LogIndex(1402, Message(12));
  ASSERT_NE(mode, -1);
  // The line directly after message 12 must be the start of the update, which leaves no room for
  // another line in between.
  EXPECT_EQ(LogIndex(1402, Message(15)), mode + 1);
  EXPECT_EQ(Panel(1402)->StatusLabel->text().toStdString(), Message(24));
  EXPECT_TRUE(Flash("1402") == LaidOver(before, LayoutE, body));

  ASSERT_NE(Panel(1401), nullptr);
  EXPECT_EQ(LogIndex(1401, Message(15)), -1) << "a firmware-mode device is not updated";
  EXPECT_TRUE(Results(1401).empty());
  EXPECT_FALSE(Panel(1401)->UpdateButton->isEnabled());
}

TEST_F(UpdateTest, AnImageChangedAfterReadIsWrittenAsItNowIs) {
  const auto oldBody = Body(2, -1, 0, 0x31);
  // The new body differs from the old in length as well as content: 2 * 4096 + 600 = 8792 bytes
  // against 8192. Writing the old data, or the new data cut to the old length, would be noticed.
  const auto newBody = Body(3, -1, 600, 0x77);
  const QString path = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", oldBody);
  StartExternal(path);
  ASSERT_TRUE(WaitForScans());
  (*Window)->btnFwLoad->click();
  ASSERT_EQ((*Window)->lblFileVer->text(), QStringLiteral("NXSV-10.80"));
  ASSERT_TRUE(PlugAndAdopt("1501"));
  const auto before = Flash("1501");

  // Using the same name replaces the file at the path already loaded. The load button is not
  // clicked again, so only the update itself can pick up the new contents.
  WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.90", newBody);
  const int first = static_cast<int>(Log().size());
  ClickUpdate(1501);
  ASSERT_TRUE(WaitForUpdates());

  EXPECT_EQ(Results(1501), std::vector<std::int32_t>{0});
  const int started = FindLine(1501, Exactly(Message(15)), first);
  const int version = FindLine(0, Exactly(FormatMessage(28, std::string("NXSV-10.90"))), first);
  EXPECT_LT(started, version);
  EXPECT_NE(version, -1) << "the version of the file as it now is";
  EXPECT_EQ((*Window)->lblFileVer->text(), QStringLiteral("NXSV-10.90"));
  EXPECT_TRUE(Flash("1501") == LaidOver(before, LayoutE, newBody));
}

struct TStartAppCase {
  const char* Name;
  // The state of the box when the update ends, not when it starts; the test sets the opposite
  // before the click.
  bool StartApp;
};

void PrintTo(const TStartAppCase& c, std::ostream* out) {
  *out << c.Name;
}

class StartApplication : public TUpdateTest, public ::testing::WithParamInterface<TStartAppCase> {};

TEST_P(StartApplication, TheBoxReadAtTheEndDecidesWhetherTheApplicationStarts) {
  const auto body = Body(2, -1, 0, 0x55);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  // The opposite of what counts: the box is read when the update finishes.
  (*Window)->cbStartApp->setChecked(!GetParam().StartApp);
  ASSERT_TRUE(WaitForScans());
  // The written version lets the test see the success command by itself, apart from whether the
  // application was started.
  ASSERT_TRUE(PlugAndAdopt("1601", {"--written-version", "NXSV-10.80"}));
  const int first = static_cast<int>(Log().size());

  ClickUpdate(1601);
  (*Window)->cbStartApp->setChecked(GetParam().StartApp);
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(Results(1601), std::vector<std::int32_t>{0});
  // The bootloader took the success command either way.
  EXPECT_EQ(Bus.deviceInfo("1601")["firmware"], "NXSV-10.80");

  const int startLine = FindLine(1601, Exactly(Message(55)), first);
  if (GetParam().StartApp) {
    // A missing line would give -1 and pass this comparison, so the next check is needed to rule
    // that out.
    EXPECT_LT(startLine, FindLine(1601, Timed(25), first));
    EXPECT_NE(startLine, -1);
    // Waits for the mode instead of reading it once, so the device may change over after the
    // update has already reported its result.
    EXPECT_TRUE(Bus.waitFor("1601", "mode", "firmware"));
  } else {
    EXPECT_EQ(startLine, -1);
    // Still in its bootloader: a second update goes through.
    ClickUpdate(1601);
    ASSERT_TRUE(WaitForUpdates());
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ(Results(1601), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(Bus.deviceInfo("1601")["mode"], "bootloader");
  }
}

INSTANTIATE_TEST_SUITE_P(UpdateTest, StartApplication,
                         ::testing::Values(TStartAppCase{"On", true}, TStartAppCase{"Off", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
