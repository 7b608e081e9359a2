// SPDX-License-Identifier: Apache-2.0
// nxfwflash as a production line uses it: listing, writing chosen or all
// devices in parallel, waiting for devices, the bootloader switch, devices
// already up to date, faulty devices, a second copy, and Ctrl-C mid-write.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include "FlashProgramFixture.h"
#include "core/FirmwareSource.h"
#include "messages/Language.h"
#include "protocol/UpdateOutcome.h"

namespace {

using FlashProgram = TFlashProgramTest;

// Runs the real nxfwflash against emulated devices and compares its exit status and printed lines
// with the state the emulated bus reports. A test plugs its devices, then either uses Run for a
// whole run, or Start, changes to the bus or a signal, and Finish. Expected texts come from the
// program's own message table by number, which English looks up, so the wording is not repeated
// here. The exit statuses seen are 0 for success, 1 for a failed device, 2 for bad arguments or a
// bad image, 3 for missing devices, 4 for a second copy and 130 for Ctrl-C.
QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

TEST_F(FlashProgram, ListsDevicesOfBothLibrariesAndSwitchesNone) {
  ASSERT_TRUE(PlugBootloader("1001", "ftdi", {"--loader", "NXBL-1.05TR"}));
  ASSERT_TRUE(Bus.plug({"--serial", "2002", "--kind", "nxusb", "--mode", "firmware"}));

  const TFlashRun json = Run({"list", "--json"});
  EXPECT_EQ(json.ExitStatus, 0) << json.Err.toStdString();
  const auto devices = OfType(JsonLines(json.Out), "device");
  // An ASSERT, because the lines below index both entries and would read past the end of a shorter
  // list. They also rely on the FTDI device coming first.
  ASSERT_EQ(devices.size(), 2u) << json.Out.toStdString();
  EXPECT_EQ(devices[0]["library"].toString(), "ftdi");
  EXPECT_EQ(devices[0]["serial"].toString(), "1001");
  EXPECT_EQ(devices[0]["number"].toInt(), 1001);
  EXPECT_EQ(devices[0]["mode"].toString(), "bootloader");
  EXPECT_EQ(devices[0]["firmware"].toString(), "NXSV-10.70");
  EXPECT_EQ(devices[0]["bootloader"].toString(), "NXBL-1.05TR");
  EXPECT_EQ(devices[0]["processor"].toString(), "0x26013f37");
  EXPECT_TRUE(devices[0]["sectorTable"].toString().startsWith("E ("));
  EXPECT_EQ(devices[1]["library"].toString(), "nxusb");
  EXPECT_EQ(devices[1]["mode"].toString(), "firmware");
  // next-mode stays empty until a device is asked to restart in another mode; the switch test
  // waits for this same value to become "bootloader".
  EXPECT_EQ(Bus.deviceInfo("2002")["next-mode"], "") << "listing never switches a device";

  const TFlashRun plain = Run({"list"});
  EXPECT_EQ(plain.ExitStatus, 0);
  const QStringList rows = plain.Out.split('\n', Qt::SkipEmptyParts);
  // Three rows are the heading and one for each device.
  ASSERT_EQ(rows.size(), 3) << plain.Out.toStdString();
  EXPECT_TRUE(rows[0].startsWith("library\tserial"));
  EXPECT_TRUE(rows[1].startsWith("ftdi\t1001\t1001\tbootloader"));
  EXPECT_FALSE(plain.Out.contains('\x1b')) << "no control characters off a terminal";

  // With both devices gone the same command must end with 3, so that a script can tell an empty
  // bus from a successful listing.
  ASSERT_TRUE(Bus.unplug("1001"));
  ASSERT_TRUE(Bus.unplug("2002"));
  EXPECT_EQ(Run({"list"}).ExitStatus, 3) << "nothing there";
}

TEST_F(FlashProgram, WritesEightDevicesOfBothLibrariesInParallel) {
  const QString image = WriteImage("NXSV-10.80", 6, 0x21);
  // The second character of a serial records its library: i = 2 gives "312" for FTDI and "322" for
  // NXUSB. The check of the flash below depends on this.
  std::vector<std::string> serials;
  for (int i = 0; i < 4; ++i) {
    serials.push_back("31" + std::to_string(i));
    ASSERT_TRUE(PlugBootloader(serials.back(), "ftdi"));
    serials.push_back("32" + std::to_string(i));
    // The NXUSB devices get another processor, for which the image body starts at FirstStartB
    // instead of FirstStartE. One run must therefore place the same image at two addresses.
    ASSERT_TRUE(PlugBootloader(serials.back(), "nxusb", {"--processor", "0x0000BC88"}));
  }
  const TFlashRun run = Run({"write", image, "--all", "--json"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  EXPECT_FALSE(OfType(lines, "progress").empty());
  for (const std::string& serial : serials) {
    const QJsonObject result = ResultOf(lines, QString::fromStdString(serial));
    // Stops here when a device has no result line: an empty object would read as code 0 and let
    // that check pass.
    ASSERT_FALSE(result.isEmpty()) << serial;
    EXPECT_TRUE(result["ok"].toBool()) << serial;
    EXPECT_EQ(result["code"].toInt(), 0);
    EXPECT_EQ(result["message"].toString(), English(24));
    // All six sectors of the image count as written and none as protected.
    EXPECT_EQ(result["sectorsWritten"].toInt(), 6);
    EXPECT_EQ(result["sectorsProtected"].toInt(), 0);
    // The flash itself is compared, so a result that merely claims success is not enough.
    EXPECT_TRUE(HoldsImage(serial, serial[1] == '1' ? FirstStartE : FirstStartB)) << serial;
  }
  const auto summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u);
  // Four rounds of two devices make eight.
  EXPECT_EQ(summary[0]["succeeded"].toInt(), 8);
  EXPECT_EQ(summary[0]["exitStatus"].toInt(), 0);
  EXPECT_EQ(lines.back()["type"].toString(), "summary") << "the summary comes last";
}

TEST_F(FlashProgram, WaitsForDevicesAndGivesUpAfterItsTimeOut) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x22);
  ASSERT_TRUE(PlugBootloader("4001", "ftdi"));
  // One device is present but two are asked for, so the run must give up after a second with
  // status 3 and leave the present device alone.
  const TFlashRun short_ = Run({"write", image, "--all", "--wait", "2", "--timeout", "1"});
  EXPECT_EQ(short_.ExitStatus, 3) << short_.Out.toStdString() << short_.Err.toStdString();
  EXPECT_FALSE(HoldsImage("4001", FirstStartE)) << "nothing is written after a time-out";

  QProcess* waiting = Start({"write", image, "--all", "--wait", "2", "--timeout", "60", "--json"});
  // Gives the program time to start and to find just one device. A shorter pause could let both be
  // there at the first look, and the waiting would go untested.
  QThread::msleep(700);
  ASSERT_TRUE(PlugBootloader("4002", "nxusb"));
  const TFlashRun run = Finish(waiting);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  EXPECT_TRUE(ResultOf(lines, "4001")["ok"].toBool());
  EXPECT_TRUE(ResultOf(lines, "4002")["ok"].toBool());
  // This NXUSB device has the emulator's default processor and so uses FirstStartE like the FTDI
  // ones: the start address follows the processor, not the library.
  EXPECT_TRUE(HoldsImage("4002", FirstStartE));
}

TEST_F(FlashProgram, SwitchBringsAFirmwareDeviceToItsBootloader) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x23);
  ASSERT_TRUE(Bus.plug({"--serial", "5001", "--mode", "firmware"}));
  // Start instead of Run, because the device has to be replugged while the program is still
  // waiting for it.
  QProcess* process =
      Start({"write", image, "--serial", "5001", "--switch", "--timeout", "60", "--json"});
  ASSERT_TRUE(Bus.waitFor("5001", "next-mode", "bootloader")) << "asked to start its bootloader";
  // Its answer leaves the chip at the next run-out of the latency timer: the
  // program has it once it lets go of the device.
  ASSERT_TRUE(Bus.waitFor("5001", "open", "no"));
  // Replugging plays the device's restart. It must come after both waits above; earlier, the
  // program could lose the device before it had read the answer.
  ASSERT_TRUE(Bus.replug("5001"));
  const TFlashRun run = Finish(process);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(ResultOf(JsonLines(run.Out), "5001")["ok"].toBool()) << run.Out.toStdString();
  EXPECT_TRUE(HoldsImage("5001", FirstStartE));

  // Without --switch a firmware-mode device is not written.
  ASSERT_TRUE(Bus.plug({"--serial", "5002", "--mode", "firmware"}));
  // The device is there but in the wrong mode, so it counts as failed, status 1, and not as
  // missing, status 3.
  const TFlashRun unswitched = Run({"write", image, "--serial", "5002", "--json"});
  EXPECT_EQ(unswitched.ExitStatus, 1);
  const QJsonObject result = ResultOf(JsonLines(unswitched.Out), "5002");
  EXPECT_FALSE(result["ok"].toBool());
  EXPECT_EQ(result["message"].toString(), English(11));
  // Shows that the refusal came without asking the device to restart.
  EXPECT_EQ(Bus.deviceInfo("5002")["next-mode"], "");
}

TEST_F(FlashProgram, SkipCurrentLeavesADeviceThatRunsTheImagesVersion) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x24);
  // 6001 already reports the image's version. 6002 keeps the emulator's default, NXSV-10.70 as the
  // listing test shows, and so must be written.
  ASSERT_TRUE(PlugBootloader("6001", "ftdi", {"--firmware", "NXSV-10.80"}));
  ASSERT_TRUE(PlugBootloader("6002", "ftdi"));
  const TFlashRun run = Run({"write", image, "--all", "--skip-current", "--json"});
  // A skipped device does not make the run fail.
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  EXPECT_TRUE(ResultOf(lines, "6001")["skipped"].toBool());
  EXPECT_FALSE(ResultOf(lines, "6002")["skipped"].toBool());
  // The flash tells a real skip from a device that was written and then reported as skipped.
  EXPECT_FALSE(HoldsImage("6001", FirstStartE));
  EXPECT_TRUE(HoldsImage("6002", FirstStartE));
  EXPECT_EQ(OfType(lines, "summary")[0]["skipped"].toInt(), 1);
}

// A faulty device fails with the result the window would show; the others
// are still written.
struct TFaultCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits,
  // as GoogleTest requires.
  const char* Name;
  const char* Image;  // the image's version
  // Further emulator arguments, added after the serial and the mode that the test sets for each
  // row.
  std::vector<std::string> Plug;
  // Expected as "code" in the result line, and also the number filled into message 20.
  int Code;
  int LastResponse;        // -1: any
  int Message;             // the result's message; 20 is filled with the code
  bool Unplugged = false;  // the message says that the device went away
};

// GoogleTest finds this function through the parameter's type, so it must stay in the same
// namespace as TFaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

// Adds the row to the usual fixture. GoogleTest builds a new fixture for each row, so a fault in
// one case cannot reach the next.
class FaultyDevice : public TFlashProgramTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FaultyDevice, FailsAloneWithItsResult) {
  const TFaultCase& c = GetParam();
  const QString image = WriteImage(c.Image, 3, 0x25);
  std::vector<std::string> plug{"--serial", "7001", "--mode", "bootloader"};
  plug.insert(plug.end(), c.Plug.begin(), c.Plug.end());
  ASSERT_TRUE(Bus.plug(plug));
  // A healthy device of the other library runs beside the faulty one and must still be written.
  ASSERT_TRUE(PlugBootloader("7002", "nxusb"));
  const TFlashRun run = Run({"write", image, "--all", "--json"});
  // One failure decides the status of the whole run, although 7002 succeeds.
  EXPECT_EQ(run.ExitStatus, 1) << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  const QJsonObject failed = ResultOf(lines, "7001");
  ASSERT_FALSE(failed.isEmpty()) << run.Out.toStdString();
  EXPECT_FALSE(failed["ok"].toBool());
  EXPECT_EQ(failed["code"].toInt(), c.Code);
  // The last response is compared only where a row names one; rows with -1 leave it open.
  if (c.LastResponse >= 0) {
    EXPECT_EQ(failed["lastResponse"].toInt(), c.LastResponse);
  }
  // Only message 20 has a place for the code: DroppedReplies expects it filled with 5, whereas
  // Locked expects message 18 as it stands.
  std::string message = c.Message == 20 ? FormatText(MessageText(LanguageEnglish, 20), c.Code)
                                        : MessageText(LanguageEnglish, c.Message);
  // The order matters: for UnpluggedMidWrite, message 20 is first filled with 6, and the finished
  // sentence is then set into the one about the unplugged device.
  if (c.Unplugged) {
    message = FormatText(MessageText(LanguageEnglish, MsgFailedByUnplug), message);
  }
  EXPECT_EQ(failed["message"].toString(), QString::fromStdString(message));
  EXPECT_FALSE(HoldsImage("7001", FirstStartE));
  EXPECT_TRUE(ResultOf(lines, "7002")["ok"].toBool());
  EXPECT_EQ(OfType(lines, "summary")[0]["failed"].toInt(), 1);
}

// Each row differs from a good update in one respect; Incompatible, for example, changes only the
// letters before the version number. The function at the end names the tests after their rows, as
// in FlashProgram/FaultyDevice.FailsAloneWithItsResult/Locked.
INSTANTIATE_TEST_SUITE_P(
    FlashProgram, FaultyDevice,
    ::testing::Values(
        TFaultCase{"Locked", "NXSV-10.80", {"--locked"}, 5, 0x8A, 18},
        TFaultCase{"Incompatible", "NXSV-10.80", {"--firmware", "ABCD-10.70"}, 9, -1, 19},
        // Replies 1-3 answer the scan; the erase is never answered.
        TFaultCase{"DroppedReplies", "NXSV-10.80", {"--fault", "drop@4+"}, 5, -1, 20},
        TFaultCase{
            "UnpluggedMidWrite", "NXSV-10.80", {"--fault", "unplug-after=3"}, 6, -1, 20, true},
        TFaultCase{"ProtectedSectors", "NXSV-10.80", {"--fault", "protect=0-63"}, 13, 0x83, 96}),
    [](const auto& info) { return std::string(info.param.Name); });

// Devices with text serials (all numbered -1) fail side by side: every line
// about one of them names it by its serial text, whether its update or its
// scan failed.
TEST_F(FlashProgram, LinesAboutADeviceNameItsSerialText) {
  const QString image = WriteImage("NXSV-10.80", 3, 0x26);
  // Identified, then refused at the first erase: their updates fail.
  ASSERT_TRUE(PlugBootloader("TXT-A", "ftdi", {"--fault", "locked"}));
  ASSERT_TRUE(PlugBootloader("TXT-B", "nxusb", {"--fault", "locked"}));
  // Listed but never opened: its scan fails.
  ASSERT_TRUE(PlugBootloader("TXT-C", "ftdi", {"--fault", "open-refused"}));
  const TFlashRun run = Run({"write", image, "--all", "--language", "english"});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out.toStdString() << run.Err.toStdString();
  // Only standard error is searched. Each serial needs at least one line that begins with it, such
  // as "TXT-B: " or "TXT-A at " with a port before the colon.
  const QStringList lines = run.Err.split('\n', Qt::SkipEmptyParts);
  for (const char* serial : {"TXT-A", "TXT-B", "TXT-C"}) {
    // With the port where the link tells it (the FTDI library: its location).
    EXPECT_FALSE(
        lines.filter(QRegularExpression(QStringLiteral("^%1( at \\S+)?: ").arg(serial))).isEmpty())
        << serial << "\n"
        << run.Err.toStdString();
  }
  // The number -1 is shared by all three devices, so a line that began with it could not tell
  // which one is meant.
  EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^-1: "))).isEmpty())
      << run.Err.toStdString();
}

// Characters below 0x20 (or DEL) other than line ends and column tabs.
int StrayControls(const QString& text) {
  // For the text ESC "[2J" and a line end the count is 1: the escape character counts, while the
  // printable rest and the line end do not.
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](QChar c) {
    return (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
           c.unicode() == 0x7F;
  }));
}

// Texts a device makes up reach people escaped, and scripts exactly.
TEST_F(FlashProgram, HostileDeviceTextsCannotSteerTheTerminalOrBreakALine) {
  // As terminal sequences these would set the window title and switch the text to red.
  const std::string serial = "\x1b]0;PWN\a\x1b[31mX";
  // These would move the cursor up a line and erase it, letting a device overwrite what was
  // printed before.
  const std::string loader = "NXSV-1.05fake\x1b[1A\x1b[2Kx";
  ASSERT_TRUE(PlugBootloader(serial, "ftdi", {"--loader", loader}));
  // %1, %2 and %3 are the place markers of QString::arg. If a device's text were put into a
  // pattern before a later arg call, that call would replace them.
  ASSERT_TRUE(PlugBootloader("%1%2", "nxusb", {"--firmware", "NXSV-10.70%3"}));
  // The tab in the serial would add a column to the listing, and the line end in the reply would
  // let "STARTED" stand on a line of its own.
  ASSERT_TRUE(Bus.plug(
      {"--serial", "7\t02", "--mode", "firmware", "--fault", "boot-reply=other:\x1b[2J\nSTARTED"}));
  // Each control character becomes \x and two hexadecimal digits, so the bell turns into \x07,
  // while printable characters stay as they are.
  const QString shownSerial = QStringLiteral("\\x1b]0;PWN\\x07\\x1b[31mX");

  const TFlashRun list = Run({"list"});
  EXPECT_EQ(list.ExitStatus, 0) << list.Err.toStdString();
  EXPECT_EQ(StrayControls(list.Out + list.Err), 0) << list.Out.toStdString();
  const QStringList rows = list.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 4) << list.Out.toStdString();
  for (const QString& row : rows) {
    // Nine tabs make ten columns, in the heading as well; the serial 7\t02 printed raw would give
    // its row a tenth tab.
    EXPECT_EQ(row.count('\t'), 9) << row.toStdString();
  }
  EXPECT_TRUE(list.Out.contains(QStringLiteral("ftdi\t") + shownSerial + QStringLiteral("\t")));
  EXPECT_TRUE(list.Out.contains(QStringLiteral("NXSV-1.05fake\\x1b[1A\\x1b[2Kx")));
  EXPECT_TRUE(list.Out.contains(QStringLiteral("ftdi\t7\\x0902\t")));
  EXPECT_TRUE(list.Out.contains(QStringLiteral("nxusb\t%1%2\t-1\tbootloader\tNXSV-10.70%3\t")))
      << list.Out.toStdString();

  const QString image = WriteImage("NXSV-10.80", 2, 0x28);
  // --switch brings in the third device, which is in firmware mode. Its made-up reply makes it
  // fail, hence status 1, while the other two are written.
  const TFlashRun write = Run({"write", image, "--all", "--switch", "--timeout", "5"});
  EXPECT_EQ(write.ExitStatus, 1) << write.Err.toStdString();
  EXPECT_EQ(StrayControls(write.Out + write.Err), 0)
      << write.Out.toStdString() << write.Err.toStdString();
  // The shown serial contains backslashes and brackets, which mean something in a regular
  // expression, so it is escaped before the pattern for the port is added.
  const QStringList results = write.Out.split('\n').filter(QRegularExpression(
      QRegularExpression::escape(shownSerial) + QStringLiteral(" at loc:0x[0-9A-F]+  OK")));
  EXPECT_EQ(results.size(), 1) << write.Out.toStdString();
  // The NXUSB line carries no port, and its place markers must come through untouched. This filter
  // compares plain text, so nothing needs escaping.
  EXPECT_EQ(write.Out.split('\n').filter(QStringLiteral("nxusb %1%2  OK  ")).size(), 1)
      << write.Out.toStdString();
  // The line end inside the reply is shown as \x0a, which keeps the whole reply on one line.
  EXPECT_TRUE(write.Err.contains(QStringLiteral("\\x1b[2J\\x0aSTARTED")))
      << write.Err.toStdString();

  // JSON keeps every text exactly.
  const TFlashRun json = Run({"list", "--json"});
  // The lookup uses the raw serial: JSON escapes control characters in its own way, and reading it
  // back must give the same text again.
  const QJsonObject hostile = JsonLineOf(json.Out, "device", QString::fromStdString(serial));
  ASSERT_FALSE(hostile.isEmpty()) << json.Out.toStdString();
  EXPECT_EQ(hostile["bootloader"].toString().toStdString(), loader);
  EXPECT_EQ(JsonLineOf(json.Out, "device", QStringLiteral("%1%2"))["firmware"].toString(),
            QStringLiteral("NXSV-10.70%3"));
}

// A driver library beside the program that other users may write is passed
// over, said once on standard error, and the library of the system's search
// serves the devices instead.
TEST_F(FlashProgram, ADriverLibraryOthersMayWriteIsNotLoaded) {
  ASSERT_TRUE(PlugBootloader("1201", "nxusb"));
  // The copy lies in the station's own folder, beside its program, where it would be preferred
  // over the system's search.
  const QString shared = Station.Path(QStringLiteral("libNXUSB.so"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(Bus.libraryDir()) + "/libNXUSB.so", shared));
  // Owner, group and others may all read and write the file. The write rights of group and others
  // are what must get it refused.
  ASSERT_TRUE(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::WriteGroup |
                                                QFile::ReadOther | QFile::WriteOther));
  // Runs once with plain output and once with JSON. "--language" is merely the label of the plain
  // run, as both runs pass that option.
  for (const char* style : {"--language", "--json"}) {
    SCOPED_TRACE(style);
    QStringList arguments = {"list", "--language", "english"};
    if (QLatin1String(style) == QLatin1String("--json")) {
      arguments << "--json";
    }
    const TFlashRun run = Run(arguments);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    const QString refused =
        QString::fromStdString(FormatText(MessageText(LanguageEnglish, 98), shared.toStdString()));
    // Exactly one mention: none would hide why the library was passed over, and a repeat would
    // clutter the output.
    EXPECT_EQ(run.Err.count(refused), 1) << run.Err.toStdString();
    // The device is still listed, so another copy of the library was loaded in place of the
    // refused one.
    EXPECT_TRUE(run.Out.contains(QStringLiteral("1201"))) << run.Out.toStdString();
  }
}

// Without a private runtime folder of the session (sudo, cron, ssh without a
// login manager) the lock and the session socket go into a private folder in
// the user's home; what another user made in the shared temporary folder
// (the names the toolkit and earlier versions fell back to) locks nobody out.
TEST_F(FlashProgram, AnotherUsersFilesInTheTemporaryFolderLockNobodyOut) {
  ASSERT_TRUE(PlugBootloader("1301", "ftdi"));
  const QString shared = Station.Path(QStringLiteral("tmp"));
  ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/runtime-root")));
  ASSERT_TRUE(QDir().mkpath(Station.Path(QStringLiteral("home"))));
  // A lock record of a live process, as another user would leave it.
  const QString lock = shared + QStringLiteral("/nxfwloader-%1.lock").arg(::getuid());
  QFile record(lock);
  ASSERT_TRUE(record.open(QIODevice::WriteOnly));
  // Process id, program name and host name stand on a line each. The id is the test's own, which
  // stays alive during the run, so the lock cannot be dismissed as left over from a dead process.
  record.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nnxfwflash\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
  record.close();
  // Only root can give files to another user. Run by anyone else, the files stay the test's own,
  // and the test still checks that they lock nobody out.
  if (::geteuid() == 0) {
    for (const QString& path : {shared + QStringLiteral("/runtime-root"), lock}) {
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
  }
  // TMPDIR leads to the prepared folder, so a program that still kept its lock there would meet
  // the one written above. The variables must be set before Run, since a process gets its
  // environment when it starts.
  Station.ExtraEnvironment = {QStringLiteral("XDG_RUNTIME_DIR="),
                              QStringLiteral("TMPDIR=") + shared};
  Station.HonourFilePermissions = true;
  const TFlashRun run = Run({"list", "--json"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_EQ(OfType(JsonLines(run.Out), "device").size(), 1u);
  const QString runtime = Station.Path(QStringLiteral("home/.cache/nxfwloader/runtime"));
  EXPECT_TRUE(QFileInfo(runtime).isDir());
  // Keeps just the bits of group and others, which must all be clear: mode 0700 passes, while 0750
  // would leave read and execute for the group.
  EXPECT_EQ(
      QFileInfo(runtime).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
      QFile::Permissions())
      << "owner-only";
}

TEST_F(FlashProgram, AnotherCopyHoldsTheDevices) {
  QProcess* watching = Start({"watch", "--json"});
  // No device is plugged whose state could be waited for, so a pause lets the first copy take the
  // lock. If list came first, it would simply succeed.
  QThread::msleep(1500);
  const TFlashRun second = Run({"list"});
  EXPECT_EQ(second.ExitStatus, 4);
  EXPECT_TRUE(
      second.Err.contains(QStringLiteral("nxfwflash (process %1)").arg(watching->processId())))
      << second.Err.toStdString();
  ::kill(static_cast<pid_t>(watching->processId()), SIGINT);
  const TFlashRun watched = Finish(watching);
  // 130 is 128 plus the number of SIGINT, 2, the value shells use for a program ended by Ctrl-C.
  EXPECT_EQ(watched.ExitStatus, 130);
  EXPECT_EQ(OfType(JsonLines(watched.Out), "summary").size(), 1u);

  // The window program is started only after the first copy has finished, because it needs the
  // same lock. It is another program, nxfwloader, yet it must keep nxfwflash out just the same.
  QProcess* window = StartWindow();
  QThread::msleep(2000);
  const TFlashRun third = Run({"list"});
  EXPECT_EQ(third.ExitStatus, 4);
  EXPECT_TRUE(
      third.Err.contains(QStringLiteral("nxfwloader (process %1)").arg(window->processId())))
      << third.Err.toStdString();
}

TEST_F(FlashProgram, CtrlCStopsEveryUpdateAndTellsTheDevices) {
  const QString image = WriteImage("NXSV-10.80", 8, 0x26);
  for (const char* serial : {"8001", "8002"}) {
    // The written version is the image's, so the check below that the firmware is still NXSV-10.70
    // tells an interrupted update from a finished one.
    ASSERT_TRUE(PlugBootloader(serial, "ftdi", {"--written-version", "NXSV-10.80"}));
  }
  for (const char* serial : {"8001", "8002"}) {
    // Slow answers stretch the eight sectors, so that the signal arrives while both devices are
    // still being written.
    ASSERT_TRUE(Bus.setFaults(serial, {"latency=20"}));
  }
  QProcess* process = Start({"write", image, "--all", "--json"});
  // WaitForOutput takes the text it reads away from the process, so it is kept here and put in
  // front of what Finish returns. Without it the lines printed before the signal would be lost.
  QString seen;
  // The signal waits for the first progress line; sent earlier, it could stop the run before
  // anything had been written.
  ASSERT_TRUE(WaitForOutput(process, QStringLiteral("\"type\":\"progress\""), seen));
  ::kill(static_cast<pid_t>(process->processId()), SIGINT);
  const TFlashRun run = Finish(process);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  const auto lines = JsonLines(seen + run.Out);
  for (const char* serial : {"8001", "8002"}) {
    const QJsonObject result = ResultOf(lines, serial);
    EXPECT_FALSE(result["ok"].toBool()) << serial;
    EXPECT_EQ(result["message"].toString(), English(75)) << serial;
    auto info = Bus.deviceInfo(serial);
    // The device itself recorded a failed finish, so the program told it about the stop instead of
    // just falling silent.
    EXPECT_EQ(info["last-finish"], "failure") << serial;
    // Both devices must also have been let go, which leaves them free for the next run.
    EXPECT_EQ(info["open"], "no") << serial;
    EXPECT_EQ(info["firmware"], "NXSV-10.70") << serial;
  }
  EXPECT_EQ(OfType(lines, "summary")[0]["exitStatus"].toInt(), 130);
}

TEST_F(FlashProgram, WatchWritesEveryDeviceThatAppears) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x27);
  // --count 2 ends the watch after two devices, so Finish needs no signal here.
  QProcess* process = Start({"watch", image, "--count", "2", "--json"});
  // Lets the watch begin on an empty bus, so that both devices appear while it is running.
  QThread::msleep(500);
  ASSERT_TRUE(PlugBootloader("9001", "ftdi"));
  ASSERT_TRUE(Bus.plug({"--serial", "9002", "--kind", "nxusb", "--mode", "firmware"}));
  // No --switch was given: watch asks a firmware-mode device to restart of its own accord, where
  // write would refuse it.
  ASSERT_TRUE(Bus.waitFor("9002", "next-mode", "bootloader"));
  ASSERT_TRUE(Bus.replug("9002"));
  const TFlashRun run = Finish(process);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  EXPECT_TRUE(ResultOf(lines, "9001")["ok"].toBool());
  EXPECT_TRUE(ResultOf(lines, "9002")["ok"].toBool());
  EXPECT_TRUE(HoldsImage("9001", FirstStartE));
  EXPECT_TRUE(HoldsImage("9002", FirstStartE));
}

// The sanitizers reserve more memory than a data limit lets a program have.
constexpr bool Sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // Clang tells its sanitizers through __has_feature, GCC through the __SANITIZE_ macros. The
    // call stands in an #if of its own because a compiler without __has_feature could not parse it
    // on the line that tests for it.
    true;
#else
    false;
#endif
#else
    false;
#endif

// A file far larger than any image is refused by its size: never read into
// memory (the program runs with a data limit below the file's size), and the
// message names the file and both sizes.
TEST_F(FlashProgram, AFileLargerThanAnyImageIsRefusedUnread) {
  ASSERT_TRUE(PlugBootloader("9902", "ftdi"));
  const QString huge = Station.Path("huge.eraw");
  constexpr qint64 HugeSize = qint64{1} << 30;
  {
    // The inner block closes the file before the program opens it.
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(HugeSize));  // sparse: costs the disk nothing
  }
  if (!Sanitized) {
    // 512 MiB is half the size of the file, so a program that read it whole would run out of
    // memory instead of reporting the size.
    Station.DataLimitBytes = std::uint64_t{512} << 20;
  }
  const TFlashRun run = Run({"write", huge, "--serial", "9902", "--language", "english"});
  EXPECT_EQ(run.ExitStatus, 2) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(huge)) << run.Err.toStdString();
  // The size is expected in plain digits, 1073741824, without separators or a unit.
  EXPECT_TRUE(run.Err.contains(QString::number(HugeSize))) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QString::number(LargestImage))) << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(English(34))) << "not taken for a wrong header";
  EXPECT_TRUE(run.Err.contains(English(30)));
  // An empty last-finish means that no update was ever ended on this device, well or badly.
  EXPECT_EQ(Bus.deviceInfo("9902")["last-finish"], "") << "no device is touched";
}

TEST_F(FlashProgram, UsageMistakesAndABadImageAreRefused) {
  EXPECT_EQ(Run({}).ExitStatus, 2);
  EXPECT_EQ(Run({"write"}).ExitStatus, 2);
  const TFlashRun help = Run({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(help.Out.contains("Usage:"));
  // Under --json a mistake still ends with the run's summary line, and the
  // message is the mistake and a pointer to --help, not the whole help.
  const TFlashRun mistaken = Run({"write", "--all", "--json", "--timeout", "soon"});
  EXPECT_EQ(mistaken.ExitStatus, 2);
  const auto lines = JsonLines(mistaken.Out);
  // An ASSERT, since lines[0] is read next; it also shows that nothing but the summary reaches
  // standard output.
  ASSERT_EQ(lines.size(), 1u) << mistaken.Out.toStdString();
  EXPECT_EQ(lines[0]["type"].toString(), "summary");
  EXPECT_EQ(lines[0]["exitStatus"].toInt(), 2);
  EXPECT_EQ(lines[0]["devices"].toInt(), 0);
  EXPECT_TRUE(mistaken.Err.startsWith(QStringLiteral("nxfwflash: --timeout: 'soon'")))
      << mistaken.Err.toStdString();
  EXPECT_EQ(mistaken.Err.count(QLatin1Char('\n')), 2) << mistaken.Err.toStdString();
  // With a device present, the missing image alone decides the outcome. On an empty bus, status 3
  // for missing devices could get in the way.
  ASSERT_TRUE(PlugBootloader("9901", "ftdi"));
  const TFlashRun missing = Run({"write", "missing.eraw", "--all", "--language", "english"});
  EXPECT_EQ(missing.ExitStatus, 2);
  // The message must hold the file name just as it was typed, not turned into a full path.
  EXPECT_TRUE(missing.Err.contains(
      QString::fromStdString(FormatText(MessageText(LanguageEnglish, 31), "missing.eraw"))))
      << missing.Err.toStdString();
}

}  // namespace
