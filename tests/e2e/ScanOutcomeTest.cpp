// SPDX-License-Identifier: Apache-2.0
// What one scan makes of a new device, as the window shows it: the answers
// of a device in firmware mode to the command that starts its bootloader,
// devices that cannot be opened or do not answer (alone, beside healthy
// ones, and questioned again while they stay), and serial texts that are no
// plain decimal number.
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <ostream>

#include "DeviceWindowFixture.h"
#include "app/EventLog.h"

namespace {

const QColor Black(0, 0, 0);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);

QColor StatusColour(const TFWLoaderDevGroup& panel) {
  return panel.StatusLabel->palette().color(QPalette::WindowText);
}

class ScanOutcomeTest : public TDeviceWindowTest {
 protected:
  // The index of the one failed-scan line (message 5) with this result code
  // and last response among `lines`, checked whole: the elapsed time is read
  // from the line and the line rebuilt from the catalogue. The line that ends
  // the scan has no device number; each failed device has one of its own.
  // -1 when none.
  int FailedScanLine(const QStringList& lines, std::uint32_t resultCode, std::uint32_t lastResponse,
                     std::int32_t device = 0) const {
    static const QRegularExpression elapsed(QStringLiteral("^[^\\t]*\\t\\( *(-?\\d+)\\)"));
    int found = -1;
    for (int i = 0; i < lines.size(); ++i) {
      const QRegularExpressionMatch match = elapsed.match(lines[i]);
      if (!match.hasMatch()) {
        continue;
      }
      const int ms = match.captured(1).toInt();
      const QString expected =
          QString::fromStdString(LogDeviceColumn(device) +
                                 FormatMessage(5, ms, static_cast<int>(resultCode), lastResponse));
      if (lines[i] == expected) {
        EXPECT_EQ(found, -1) << "message 5 logged twice";
        found = i;
      }
    }
    return found;
  }

  // Starts another scan as a device-node change would.
  void NotifyDeviceChange() { (*Window)->HandleDeviceChange(DBT_DEVNODES_CHANGED); }
};

// A device in firmware mode is asked to start its bootloader; each answer
// has its own line and leaves its own mark on the new panel.
struct TStartReplyCase {
  const char* Name;
  const char* Fault;
  int Message;             // the line after message 39
  std::string ReplyText;   // fills message 42
  bool ReconnectRequired;  // message 13 in green on the panel
};

void PrintTo(const TStartReplyCase& param, std::ostream* out) {
  *out << param.Fault;
}

class StartReplyTest : public ScanOutcomeTest,
                       public ::testing::WithParamInterface<TStartReplyCase> {};

TEST_P(StartReplyTest, AnswerIsLoggedAndShownOnTheNewPanel) {
  const TStartReplyCase& param = GetParam();
  ASSERT_TRUE(Plug({"--serial", "3101", "--mode", "firmware", "--firmware", "NXSV-10.70", "--fault",
                    param.Fault}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());

  const std::string replyLine =
      param.Message == 42 ? FormatMessage(42, param.ReplyText) : Message(param.Message);
  const int asked = LogIndex(3101, Message(39));
  const int answered = LogIndex(3101, replyLine);
  const int connected = LogIndex(3101, Message(7));
  ASSERT_GE(asked, 0) << Log().join('\n').toStdString();
  EXPECT_EQ(answered, asked + 1) << Log().join('\n').toStdString();
  EXPECT_GT(connected, answered) << "the thread's lines come before the adoption";
  EXPECT_EQ(LogLineColour(*Window->Window, asked), Black);
  EXPECT_EQ(LogLineColour(*Window->Window, answered), param.Message == 40 ? Black : Red);
  EXPECT_EQ(LogIndex(3101, "Firmware version NXSV-10.70"), connected + 1);
  EXPECT_EQ(LogIndex(3101, Message(11)), connected + 3) << "Operation mode - Firmware";
  EXPECT_EQ(LogIndex(3101, Message(12)), -1);
  EXPECT_EQ(FailedScanLine(Log(), 7, 0), -1);
  EXPECT_EQ(FailedScanLine(Log(), 8, 0), -1);

  TDevEntry* entry = Entry(3101);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->BootloaderMode);
  EXPECT_EQ(entry->ReconnectRequired, param.ReconnectRequired);
  TFWLoaderDevGroup* panel = Panel(3101);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->UpdateButton->isEnabled()) << "firmware mode: no update from here";
  EXPECT_TRUE(panel->BootloaderValue->text().isEmpty());
  if (param.ReconnectRequired) {
    EXPECT_EQ(panel->StatusLabel->text().toStdString(), Message(13));
    EXPECT_EQ(StatusColour(*panel), Green);
  } else {
    EXPECT_EQ(panel->StatusLabel->text().toStdString(), Message(7));
    EXPECT_NE(StatusColour(*panel), Green);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareMode, StartReplyTest,
    ::testing::Values(TStartReplyCase{"Started", "boot-reply=started", 40, "", true},
                      TStartReplyCase{"StartError", "boot-reply=error", 41, "", false},
                      // Shown as the text it is: neither "%s" nor "%d" is a conversion.
                      TStartReplyCase{"OtherText", "boot-reply=other:BUSY 50%s %d", 42,
                                      "BUSY 50%s %d", false},
                      TStartReplyCase{"Silence", "boot-reply=silent", 43, "", false}),
    [](const ::testing::TestParamInfo<TStartReplyCase>& info) { return info.param.Name; });

TEST_F(ScanOutcomeTest, DeviceThatCannotBeOpenedFailsAloneAndIsQuestionedAgain) {
  // The FTDI device is questioned first; its failure keeps neither the NXUSB
  // device from being identified and switched nor itself from a later try.
  ASSERT_TRUE(Plug(
      {"--kind", "ftdi", "--serial", "3201", "--mode", "bootloader", "--fault", "open-refused=1"}));
  ASSERT_TRUE(Plug({"--kind", "nxusb", "--serial", "3202", "--mode", "firmware"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());

  QStringList lines = Log();
  const int own = FailedScanLine(lines, 7, 0, 3201);
  const int failed = FailedScanLine(lines, 7, 0);
  ASSERT_GE(own, 0) << lines.join('\n').toStdString();
  ASSERT_GT(failed, own) << "message 5 ends the scan";
  EXPECT_EQ(LogLineColour(*Window->Window, own), Red);
  EXPECT_EQ(LogLineColour(*Window->Window, failed), Red);
  ASSERT_EQ(Registry().Devices.size(), 1u);
  EXPECT_EQ(Registry().Devices[0]->SerialNumber, 3202);
  EXPECT_LT(LogIndex(3202, Message(7)), own);
  EXPECT_GE(LogIndex(3202, Message(40)), 0) << "switched despite the other's failure";
  EXPECT_EQ(LogIndex(3201, Message(7)), -1);
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 96);
  EXPECT_FALSE((*Window)->DevTimer->isActive()) << "no device change is waited for";

  // Questioned again while it stays attached, without a replug.
  ASSERT_TRUE(WaitForScans());
  lines = Log();
  EXPECT_EQ(FailedScanLine(lines, 7, 0), failed) << "the second scan succeeds";
  ASSERT_EQ(Registry().Devices.size(), 2u);
  EXPECT_EQ(Registry().Devices[1]->SerialNumber, 3201);
  EXPECT_GT(LogIndex(3201, Message(12)), failed);
  ASSERT_NE(Panel(3201), nullptr);
  EXPECT_TRUE(Panel(3201)->UpdateButton->isEnabled());
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 192);
}

TEST_F(ScanOutcomeTest, AScanWithAFailedDeviceStillRemovesDevicesThatWent) {
  ASSERT_TRUE(Plug({"--serial", "3401", "--mode", "bootloader"}));
  StartWindow();
  Registry().SetRetryDelays({});
  ASSERT_TRUE(WaitForScans());
  ASSERT_NE(Entry(3401), nullptr);
  ASSERT_TRUE(Plug({"--serial", "3402", "--mode", "bootloader", "--fault", "open-refused"}));
  ASSERT_TRUE(WaitForScans());
  ASSERT_GE(FailedScanLine(Log(), 7, 0, 3402), 0);

  ASSERT_TRUE(Bus.unplug("3401"));
  ASSERT_TRUE(WaitForScans());
  // The failing device and its scan are said once while it stays.
  EXPECT_EQ(Log().filter(QStringLiteral("Error 7 of searching")).size(), 2);
  EXPECT_GE(LogIndex(3401, Message(6)), 0) << Log().join('\n').toStdString();
  EXPECT_EQ(Entry(3401), nullptr);
  EXPECT_TRUE(Registry().Devices.empty());
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 90);
}

// A device that keeps failing is questioned again after each pause of the
// back-off while it stays attached, then only after the next device change,
// which gives it a full round again.
TEST_F(ScanOutcomeTest, AFailingDeviceIsRetriedABoundedNumberOfTimes) {
  using std::chrono::milliseconds;
  ASSERT_TRUE(Plug({"--serial", "3501", "--mode", "bootloader", "--fault", "open-refused"}));
  ASSERT_TRUE(Plug({"--serial", "3502", "--mode", "bootloader"}));
  StartWindow();
  Registry().SetRetryDelays({milliseconds(50), milliseconds(100), milliseconds(200)});
  // However the plug-in notices fell around the first scan, the scans stop.
  int rounds = 0;
  while (WaitForScans(1, 1500)) {
    ASSERT_LT(++rounds, 20) << "the scans never stop";
  }
  ASSERT_EQ(Registry().Devices.size(), 1u) << "the healthy device is adopted once";
  const auto failures = [this] {
    return Log().filter(QString::fromStdString(LogDeviceColumn(3501) + "(")).size();
  };
  // Said once while it stays, however often it is questioned.
  const auto before = failures();
  EXPECT_EQ(before, 1);

  ASSERT_TRUE(Plug({"--serial", "3503", "--mode", "bootloader"}));
  ASSERT_TRUE(WaitForScans(4)) << "the scan of the change and three retries";
  EXPECT_FALSE(WaitForScans(1, 1500)) << "no fourth retry";
  EXPECT_EQ(failures(), before);
  EXPECT_EQ(Registry().Devices.size(), 2u);
  EXPECT_EQ(Entry(3501), nullptr);
}

// Devices that answer neither the bootloader question nor the firmware one.
struct TNoAnswerCase {
  const char* Name;
  const char* Fault;
};

void PrintTo(const TNoAnswerCase& param, std::ostream* out) {
  *out << param.Fault;
}

class NoAnswerTest : public ScanOutcomeTest, public ::testing::WithParamInterface<TNoAnswerCase> {};

TEST_P(NoAnswerTest, ScanFailsWithCodeEightAndAdoptsNothing) {
  ASSERT_TRUE(Plug({"--serial", "3301", "--mode", "firmware", "--fault", GetParam().Fault}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  const QStringList lines = Log();
  const int failed = FailedScanLine(lines, 8, 0);
  ASSERT_GE(failed, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(FailedScanLine(lines, 8, 0, 3301), failed - 1) << "its own line comes first";
  EXPECT_EQ(LogLineColour(*Window->Window, failed), Red);
  EXPECT_EQ(LogIndex(3301, Message(39)), -1) << "never asked to start its bootloader";
  EXPECT_TRUE(Registry().Devices.empty());
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 90);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NoAnswerTest,
    ::testing::Values(TNoAnswerCase{"Silent", "drop"},
                      // Four replies of seven bytes: each too short to be a version.
                      TNoAnswerCase{"ShortVersionReplies", "short-version=4"}),
    [](const ::testing::TestParamInfo<TNoAnswerCase>& info) { return info.param.Name; });

// A device is opened by the serial text its driver listed, so a text that is
// no plain decimal number (or one written otherwise) is still reached; its
// number is -1, or the number the text stands for, and the window names it by
// its text.
struct TListedSerialCase {
  const char* Text;
  std::int32_t Number;
  const char* Name;
};

class ListedSerialTest : public ScanOutcomeTest,
                         public ::testing::WithParamInterface<TListedSerialCase> {};

TEST_P(ListedSerialTest, DeviceIsOpenedByItsListedTextAndAdopted) {
  ASSERT_TRUE(Plug({"--serial", GetParam().Text, "--mode", "bootloader"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  const QStringList lines = Log();
  EXPECT_LT(FailedScanLine(lines, 7, 0), 0) << lines.join('\n').toStdString();
  ASSERT_EQ(Registry().Devices.size(), 1u);
  EXPECT_EQ(Registry().Devices[0]->SerialNumber, GetParam().Number);
  EXPECT_TRUE(Registry().Devices[0]->BootloaderMode);
  ASSERT_NE(Panel(GetParam().Number), nullptr);
  // Shown as listed: the number would not give the text back.
  EXPECT_EQ(Panel(GetParam().Number)->SerialValue->text(), QLatin1String(GetParam().Text));
}

INSTANTIATE_TEST_SUITE_P(SerialTexts, ListedSerialTest,
                         ::testing::Values(TListedSerialCase{"NX-A1", -1, "Letters"},
                                           TListedSerialCase{"12ab", -1, "TrailingLetters"},
                                           TListedSerialCase{"007", 7, "LeadingZeros"},
                                           TListedSerialCase{"+42", 42, "PlusSign"}),
                         [](const ::testing::TestParamInfo<TListedSerialCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(ScanOutcomeTest, DeviceNumberMinusOneIsShownWithItsColumnAndOnThePanel) {
  ASSERT_TRUE(Plug({"--serial", "-1", "--mode", "bootloader", "--firmware", "NXSV-10.70"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  ASSERT_NE(Entry(-1), nullptr);
  // Only 0 means "no device": -1 gets the number column.
  EXPECT_GE(static_cast<int>(Log().indexOf(QStringLiteral("Device      -1\tDevice connected"))), 0)
      << Log().join('\n').toStdString();
  EXPECT_GE(LogIndex(-1, Message(12)), 0);
  TFWLoaderDevGroup* panel = Panel(-1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->title(), QStringLiteral("Device-1"));
  EXPECT_EQ(panel->SerialValue->text(), QStringLiteral("-1"));
  EXPECT_TRUE(panel->UpdateButton->isEnabled());
}

}  // namespace
