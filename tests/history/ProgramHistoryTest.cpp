// SPDX-License-Identifier: Apache-2.0
// nxfwflash's update history, through the real program and the emulator:
// a record with the right fields for every way an update ends, records that
// survive the program being killed right after an update, history files that
// cannot be used (flashing goes on, one red line), the device's last update
// in the log, and the history command's listings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "StoredRows.h"
#include "messages/Language.h"
#include "messages/LogDevice.h"
#include "protocol/UpdateOutcome.h"
#include "tests/cli/Station.h"

namespace {

// Takes the expected text from the program's own message table by its number, so a test checks
// which message was chosen and needs no change when only the wording does.
QString English(int message) {
  return QString::fromUtf8(MessageText(LanguageEnglish, message));
}

// googletest builds a new fixture object for each test, so every test starts with a Station of its
// own and finds no rows of another test in its history file. The parameterised suites below derive
// from this class and share its helpers.
class ProgramHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a station that did not start
    // is reported once, with the server's log, and not as a row of missing results.
    ASSERT_TRUE(Station.Start()) << Station.Bus.serverLog();
    // The language is fixed because the tests compare English message texts, and the station name
    // because the rows and the log lines are checked against "bench-p".
    Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                           QStringLiteral("[HISTORY]"), QStringLiteral("Station=bench-p")});
  }

  // The rows of one device, oldest first.
  std::vector<QVariantMap> RowsOf(const QString& serial) const {
    // Filters by the serial's text and not by its number, so "0042" and "42" would be two devices.
    // The order of StoredRows is kept, which lets a test read rows[1] as the later record of a
    // device; a serial without records gives an empty vector.
    std::vector<QVariantMap> rows;
    for (const QVariantMap& row : StoredRows(Station.HistoryFile())) {
      if (row["serial_text"].toString() == serial) {
        rows.push_back(row);
      }
    }
    return rows;
  }

  // Lines of standard error that say the history file cannot be used.
  int HistoryProblemLines(const QString& err) const {
    // Counts lines, not occurrences, and looks for the path of this station's file inside the
    // message, so a complaint about another file would not be counted. The wording here has to
    // follow the program's message, or the tests that expect no such line would pass for nothing.
    return static_cast<int>(err.split(QLatin1Char('\n'))
                                .filter(QStringLiteral("The update history \"") +
                                        Station.HistoryFile() +
                                        QStringLiteral("\" cannot be used: "))
                                .size());
  }

  static QString Sha256Of(const QString& path) {
    // ASSERT needs a function that returns void, so a file that cannot be opened is marked with
    // EXPECT and the function goes on. The digest comes out as lower-case hex, the form that the
    // record and the listing are compared with.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }

  TStation Station{QStringLiteral("bench-p")};
};

// One row of the table that drives UpdateOutcome: how the emulated device is plugged in, then what
// the record must say. Codes and responses are given as plain numbers, so that a change in the
// program's own constants shows up as a failure here.
struct TOutcomeCase {
  const char* Name;
  // Appended to the common plug options of the test. The test also looks for "--firmware" in it to
  // decide which firmware the device should have reported before the update.
  std::vector<std::string> Plug;
  // Also decides the expected exit status: 0 for code 0, and 1 for any other code.
  int Code;
  int LastResponse;  // -1: whatever the device answered last
  const char* StoppedBy;
  int Message;  // 20 is filled with the code
  int Written;
  // Stands last and has a default, so that only the case that needs it has to name it.
  bool Unplugged = false;  // the message says that the device went away
};

// googletest finds this through the argument's namespace and prints the case by name when it
// fails; without it the bytes of the struct would be dumped. It therefore has to stay in the same
// namespace as the type.
void PrintTo(const TOutcomeCase& c, std::ostream* out) {
  *out << c.Name;
}

class UpdateOutcome : public ProgramHistory, public ::testing::WithParamInterface<TOutcomeCase> {};

// Checks one record from three sides: against the fixed numbers of the case, against the JSON
// result line the user saw, and against facts the test works out for itself, such as the image's
// digest and the time of the run.
TEST_P(UpdateOutcome, IsRecordedWithItsFields) {
  const TOutcomeCase& c = GetParam();
  const QString image = Station.WriteImage("NXSV-10.80", 3, 0x41);
  // The serial, mode and bootloader version are common to all the cases; the row checks further
  // down rely on these very values.
  std::vector<std::string> plug{"--serial",   "7001",     "--mode",
                                "bootloader", "--loader", "NXBL-1.07"};
  plug.insert(plug.end(), c.Plug.begin(), c.Plug.end());
  ASSERT_TRUE(Station.Bus.plug(plug));
  // Taken before the program starts, and its partner right after it ends, both in UTC, so that the
  // two enclose the recorded start and end.
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const TStationRun run = Station.Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                                       QStringLiteral("7001"), QStringLiteral("--json")});
  const QDateTime after = QDateTime::currentDateTimeUtc();
  EXPECT_EQ(run.ExitStatus, c.Code == 0 ? 0 : 1) << run.Err.toStdString();
  // A history that could not be used would also leave no row; this check tells that cause apart
  // from a record that was simply not made.
  EXPECT_EQ(HistoryProblemLines(run.Err), 0) << run.Err.toStdString();
  const QJsonObject result = JsonLineOf(run.Out, "result", QStringLiteral("7001"));
  ASSERT_FALSE(result.isEmpty()) << run.Out.toStdString();

  const auto rows = RowsOf(QStringLiteral("7001"));
  // One run on one device leaves exactly one row, neither a second one for a retry nor none for a
  // failure. It is an ASSERT because rows[0] is read next.
  ASSERT_EQ(rows.size(), 1u);
  const QVariantMap& row = rows[0];
  // What the user was told is what was recorded.
  EXPECT_EQ(row["result_code"].toInt(), c.Code);
  EXPECT_EQ(row["result_code"].toInt(), result["code"].toInt());
  // The record and the JSON line must agree in every case. The fixed value is checked only where
  // the case knows it: Locked gives 0x8A, while -1 leaves it at this comparison.
  EXPECT_EQ(row["last_response"].toLongLong(), result["lastResponse"].toInteger());
  if (c.LastResponse >= 0) {
    EXPECT_EQ(row["last_response"].toInt(), c.LastResponse);
  }
  // Message 20 has a place for the code, so DroppedReplies expects it filled with 5 and Unplugged
  // with 6. The other messages of the table are compared as they stand.
  std::string message = c.Message == 20 ? FormatText(MessageText(LanguageEnglish, 20), c.Code)
                                        : MessageText(LanguageEnglish, c.Message);
  if (c.Unplugged) {
    // The finished message goes inside the unplug text, so the code has to be filled in first: for
    // Unplugged, message 20 with 6, then the sentence around it.
    message = FormatText(MessageText(LanguageEnglish, MsgFailedByUnplug), message);
  }
  EXPECT_EQ(row["message"].toString(), QString::fromStdString(message));
  EXPECT_EQ(row["message"].toString(), result["message"].toString());
  EXPECT_EQ(row["stopped_by"].toString(), QString::fromLatin1(c.StoppedBy));
  EXPECT_EQ(row["elapsed_ms"].toLongLong(), result["elapsedMs"].toInteger());
  EXPECT_EQ(row["sectors_written"].toInt(), c.Written);
  EXPECT_EQ(row["sectors_written"].toInt(), result["sectorsWritten"].toInt());
  EXPECT_EQ(row["sectors_skipped"].toInt(), result["sectorsSkipped"].toInt());
  EXPECT_EQ(row["sectors_protected"].toInt(), result["sectorsProtected"].toInt());
  // The device, the image and the station.
  EXPECT_EQ(row["station"].toString(), "bench-p");
  EXPECT_EQ(row["library"].toString(), "ftdi");
  EXPECT_EQ(row["serial_number"].toInt(), 7001);
  EXPECT_EQ(row["processor_id"].toLongLong(), 0x26013F37);
  EXPECT_EQ(row["sector_table"].toString(), "E (sectors 10-29)");
  EXPECT_EQ(row["bootloader_version"].toString(), "NXBL-1.07");
  // Only the Incompatible case passes "--firmware", and its device reports "ABCD-10.70". The
  // others are plugged without it and are expected to report "NXSV-10.70".
  EXPECT_EQ(
      row["firmware_before"].toString(),
      QString::fromStdString(std::find(c.Plug.begin(), c.Plug.end(), "--firmware") == c.Plug.end()
                                 ? "NXSV-10.70"
                                 : "ABCD-10.70"));
  EXPECT_EQ(row["image_version"].toString(), "NXSV-10.80");
  EXPECT_EQ(row["image_date"].toString(), "01-02-2023 10:11:12");
  // The record holds the absolute path, whatever way the path was given on the command line, so
  // that it still means something when read from another folder.
  EXPECT_EQ(row["image_source"].toString(), QFileInfo(image).absoluteFilePath());
  EXPECT_EQ(row["image_sha256"].toString(), Sha256Of(image));
  // When: within the run, and at least as long apart as the update took.
  const QDateTime started = QDateTime::fromString(row["started_at"].toString(), Qt::ISODateWithMs);
  const QDateTime ended = QDateTime::fromString(row["ended_at"].toString(), Qt::ISODateWithMs);
  // A text that does not parse gives an invalid QDateTime, with which the comparisons below would
  // tell nothing about the record.
  ASSERT_TRUE(started.isValid() && ended.isValid()) << row["started_at"].toString().toStdString();
  // Allows the recorded start to be one millisecond earlier than the time noted here.
  EXPECT_GE(started, before.addMSecs(-1));
  EXPECT_LE(ended, after);
  // The span between the two stored times may fall one millisecond short of the measured duration:
  // with elapsed_ms at 1500, a span of 1499 still passes and 1498 does not.
  EXPECT_GE(started.msecsTo(ended), row["elapsed_ms"].toLongLong() - 1);
}

// The columns follow the order of the struct's fields. Success, for example, expects code 0, no
// fixed last response, nothing that stopped it, message 24 and 3 sectors, which is the count given
// to WriteImage; the five failures expect 0 written. The function at the end names the tests after
// the cases, so a Name has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ProgramHistory, UpdateOutcome,
    ::testing::Values(
        TOutcomeCase{"Success", {}, 0, -1, "", 24, 3},
        TOutcomeCase{"Locked", {"--locked"}, 5, 0x8A, "", 18, 0},
        TOutcomeCase{"Incompatible", {"--firmware", "ABCD-10.70"}, 9, -1, "", 19, 0},
        // Replies 1-3 answer the scan; the erase is never answered.
        TOutcomeCase{"DroppedReplies", {"--fault", "drop@4+"}, 5, -1, "", 20, 0},
        TOutcomeCase{"Unplugged", {"--fault", "unplug-after=3"}, 6, -1, "unplug", 20, 0, true},
        // Refused sectors keep the image out: a failure of its own.
        TOutcomeCase{"ProtectedSectors", {"--fault", "protect=0-63"}, 13, 0x83, "", 96, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A device that is chosen but not written has one result, counted in the
// summary, recorded, and the exit status agrees with them; with nothing to
// do, nothing is tried or recorded.
struct TUnwrittenCase {
  const char* Name;
  std::vector<std::string> Plug;  // empty: no device
  // Added at the end of the command line. The test takes its last element as the serial to look
  // for, so a case with a result must end with the serial; that is why "--skip-current" stands
  // before "--serial 7102".
  QStringList Choice;
  int ExitStatus;
  // One number for three things that must agree: the result lines, the stored rows and the
  // summary's "devices". It is 0 or 1, as the test looks at rows[0] alone.
  int Results;  // result lines, and records
  int Code;
  // Separates the two kinds of unwritten device: a skipped one counts as skipped and not as
  // failed, and the exit status of its case is 0.
  bool Skipped;
  QString Message;
  // Empty for the device that was not found.
  const char* Library;
};

void PrintTo(const TUnwrittenCase& c, std::ostream* out) {
  *out << c.Name;
}

class UnwrittenDevice : public ProgramHistory,
                        public ::testing::WithParamInterface<TUnwrittenCase> {};

TEST_P(UnwrittenDevice, HasOneResultThatTheRecordAndExitStatusAgreeWith) {
  const TUnwrittenCase& c = GetParam();
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x44);
  if (!c.Plug.empty()) {
    ASSERT_TRUE(Station.Bus.plug(c.Plug));
  }
  // The choice goes after the common arguments, so the order within it is kept up to the end of
  // the command line.
  const TStationRun run =
      Station.Run(QStringList{QStringLiteral("write"), image, QStringLiteral("--json")} + c.Choice);
  EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Out.toStdString() << run.Err.toStdString();
  const auto lines = JsonLines(run.Out);
  // back() on an empty vector is undefined, so a run without any JSON line has to stop here.
  ASSERT_FALSE(lines.empty());
  // The summary is expected as the very last line, after the results it counts.
  const QJsonObject summary = lines.back();
  EXPECT_EQ(summary["type"].toString(), "summary");
  EXPECT_EQ(summary["exitStatus"].toInt(), run.ExitStatus);
  EXPECT_EQ(summary["devices"].toInt(), c.Results);
  // Traced through the cases: NotFound gives devices 1, failed 1, skipped 0; SkippedAtItsVersion
  // gives 1, 0, 1; NothingToDo gives 0, 0, 0 and still has an exit status of its own, 3.
  EXPECT_EQ(summary["failed"].toInt(), c.Results > 0 && !c.Skipped ? 1 : 0);
  EXPECT_EQ(summary["skipped"].toInt(), c.Skipped ? 1 : 0);
  const auto rows = StoredRows(Station.HistoryFile());
  ASSERT_EQ(static_cast<int>(rows.size()), c.Results) << run.Out.toStdString();
  // With nothing to do there is no result line and no row, and the last element of the choice is
  // "--all" and no serial, so the checks below would not apply.
  if (c.Results == 0) {
    return;
  }
  const QJsonObject result = JsonLineOf(run.Out, "result", c.Choice.last());
  EXPECT_EQ(result["code"].toInt(), c.Code);
  EXPECT_EQ(result["skipped"].toBool(), c.Skipped);
  EXPECT_EQ(result["message"].toString(), c.Message);
  const QVariantMap& row = rows[0];
  EXPECT_EQ(row["serial_text"].toString(), c.Choice.last());
  EXPECT_EQ(row["library"].toString(), QString::fromLatin1(c.Library));
  EXPECT_EQ(row["result_code"].toInt(), c.Code);
  EXPECT_EQ(row["message"].toString(), c.Message);
  EXPECT_EQ(row["sectors_written"].toInt(), 0);
  EXPECT_EQ(row["station"].toString(), "bench-p");
  EXPECT_EQ(row["image_version"].toString(), "NXSV-10.80");
  EXPECT_EQ(row["image_sha256"].toString(), Sha256Of(image));
}

// The first two cases fail before any sector is touched and the third is left alone because its
// firmware already has the image's version. Their messages are built from the message table with
// the same number, and where needed the same filling, that the program should use.
INSTANTIATE_TEST_SUITE_P(
    ProgramHistory, UnwrittenDevice,
    ::testing::Values(
        TUnwrittenCase{"NotFound", {}, {"--serial", "nosuch"}, 1, 1, 20, false, English(14), ""},
        TUnwrittenCase{"NotInItsBootloader",
                       {"--serial", "7101", "--mode", "firmware"},
                       {"--serial", "7101"},
                       1,
                       1,
                       21,
                       false,
                       English(11),
                       "ftdi"},
        TUnwrittenCase{
            "SkippedAtItsVersion",
            {"--serial", "7102", "--mode", "bootloader", "--firmware", "NXSV-10.80"},
            {"--skip-current", "--serial", "7102"},
            0,
            1,
            0,
            true,
            QString::fromStdString(FormatText(MessageText(LanguageEnglish, 8), "NXSV-10.80")),
            "ftdi"},
        TUnwrittenCase{"NothingToDo", {}, {"--all"}, 3, 0, 0, false, {}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A history server that takes the connection and never answers holds up
// neither a device nor the output: with a connection time-out far beyond the
// test's patience, each device's result still comes out on the pipe while
// the program runs, and it ends when asked.
TEST_F(ProgramHistory, AServerThatNeverAnswersHoldsUpNoDeviceNorTheOutput) {
  // The kernel takes the connection in; nobody ever answers on it.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The zeroed structure leaves the port at 0, which asks the kernel for any free one; tests that
  // run side by side then do not fight over a fixed port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a listening socket the kernel completes incoming connections by itself, up to the
  // backlog, so the client believes it is connected although accept is not called here.
  ASSERT_EQ(::listen(listener, 16), 0);
  // Reads back the port that the kernel picked, which the connection string below needs.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port is turned from network to host order before it is written as text. The time-out is in
  // seconds, so 600 is ten minutes: a program that waited for the server before reporting would
  // not get its result out in time.
  const QString server = QStringLiteral(
                             "host=127.0.0.1 port=%1 dbname=history user=station "
                             "connect_timeout=600")
                             .arg(ntohs(address.sin_port));
  Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                         QStringLiteral("[HISTORY]"), QStringLiteral("Database=") + server,
                         QStringLiteral("Station=bench-p")});
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x45);
  // The count is 3 but two devices are plugged in, so the program is still waiting for one more
  // when the signal comes, and its end is the answer to that signal.
  QProcess* watch = Station.Launch({QStringLiteral("watch"), image, QStringLiteral("--count"),
                                    QStringLiteral("3"), QStringLiteral("--json")});
  QString seen;
  for (const char* serial : {"8401", "8402"}) {
    ASSERT_TRUE(Station.PlugBootloader(serial));
    // In a result line "skipped" follows "serial" directly, so this one search finds the result of
    // one given device. It depends on the order of the keys in the JSON; other tests below use the
    // same pattern.
    ASSERT_TRUE(TStation::WaitForOutput(
        watch, QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial)), seen))
        << seen.toStdString();
  }
  pollfd waiting{listener, POLLIN, 0};
  // A listening socket is readable when a connection waits to be accepted, and the time-out of 0
  // asks without waiting. Without this check the test would also pass if the program had not tried
  // the server at all.
  EXPECT_EQ(::poll(&waiting, 1, 0), 1) << "the program is connecting to the server";
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = Station.Finish(watch);
  ::close(listener);
  // 130 is 128 plus 2, the number of SIGINT, the shell's convention for a program ended by Ctrl+C.
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  EXPECT_TRUE(JsonLineOf(seen, "result", QStringLiteral("8401"))["ok"].toBool());
  EXPECT_TRUE(JsonLineOf(seen, "result", QStringLiteral("8402"))["ok"].toBool());
  EXPECT_EQ(RowsOf(QStringLiteral("8401")).size(), 1u) << "kept in the station's file";
  EXPECT_EQ(RowsOf(QStringLiteral("8402")).size(), 1u);
}

TEST_F(ProgramHistory, UpdatesStoppedByCtrlCAreRecordedAsClosed) {
  // Six sectors and the latency fault on both devices leave time for the signal to arrive while
  // the updates are still under way.
  const QString image = Station.WriteImage("NXSV-10.80", 6, 0x42);
  ASSERT_TRUE(Station.PlugBootloader("8101", {"--fault", "latency=20"}));
  ASSERT_TRUE(Station.PlugBootloader("8102", {"--kind", "nxusb", "--fault", "latency=20"}));
  QProcess* process = Station.Launch(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--json")});
  QString seen;
  // One progress line from either device is enough. The other may be at another point of its
  // update, and still both must end with a record.
  ASSERT_TRUE(TStation::WaitForOutput(process, QStringLiteral("\"type\":\"progress\""), seen));
  ::kill(static_cast<pid_t>(process->processId()), SIGINT);
  const TStationRun run = Station.Finish(process);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  for (const QString& serial : {QStringLiteral("8101"), QStringLiteral("8102")}) {
    const auto rows = RowsOf(serial);
    ASSERT_EQ(rows.size(), 1u) << serial.toStdString();
    // The message and the code of a stop asked for by the user, not those of a device that failed,
    // so the history can tell the two apart.
    EXPECT_EQ(rows[0]["stopped_by"].toString(), "close");
    EXPECT_EQ(rows[0]["result_code"].toInt(), 11);
    EXPECT_EQ(rows[0]["message"].toString(), English(75));
  }
}

// The result line is printed once the record is committed: killed at once
// after it, the program leaves the record behind, round after round.
TEST_F(ProgramHistory, RecordsSurviveAKillRightAfterTheUpdateEnds) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x43);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A new device for each round, 8200 to 8202, so that one row per serial is expected. The
    // earlier ones stay plugged in, which is why the update chooses its device by serial.
    const QString serial = QString::number(8200 + round);
    ASSERT_TRUE(Station.PlugBootloader(serial.toStdString()));
    QProcess* process = Station.Launch({QStringLiteral("write"), image, QStringLiteral("--serial"),
                                        serial, QStringLiteral("--json")});
    QString seen;
    ASSERT_TRUE(TStation::WaitForOutput(process, QStringLiteral("\"type\":\"result\""), seen));
    ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
    process->waitForFinished(60000);
    // Qt reports a process ended by a signal as CrashExit. A normal exit would mean that the
    // program closed its history in good order first, and the round would have proved nothing.
    EXPECT_EQ(process->exitStatus(), QProcess::CrashExit) << "killed before it ended by itself";
    const auto rows = RowsOf(serial);
    ASSERT_EQ(rows.size(), 1u) << seen.toStdString();
    EXPECT_EQ(rows[0]["result_code"].toInt(), 0);
    EXPECT_EQ(rows[0]["station"].toString(), "bench-p");
  }
  // Counted over the whole file at the end: opening it again after a kill must not cost the
  // records of the rounds before.
  EXPECT_EQ(StoredRows(Station.HistoryFile()).size(), 3u);
}

// Turns a list into one text, so that a failed comparison prints it readably and the order of the
// serials counts as well.
std::string Joined(const QStringList& texts) {
  return texts.join(QLatin1Char(' ')).toStdString();
}

// What a plain SQLite client (the sqlite3 shell) lists of the file's serials.
QStringList SqliteShellSerials(const QString& file) {
  // Runs the shell as a separate process, so the file is read by a client that shares no code or
  // connection with the program. A shell that is missing, fails or takes more than 20 seconds
  // marks the test as failed and gives an empty list.
  QProcess shell;
  shell.start(QStringLiteral("sqlite3"),
              {file, QStringLiteral("SELECT serial_text FROM update_history ORDER BY seq")});
  if (!shell.waitForFinished(20000) || shell.exitCode() != 0) {
    ADD_FAILURE() << "sqlite3: " << shell.readAllStandardError().toStdString();
    return {};
  }
  // The output ends with a line break, which would otherwise add an empty serial at the end.
  return QString::fromUtf8(shell.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The files the process has open that are gone from their folder.
QStringList DeletedFilesHeldBy(qint64 pid) {
  QStringList deleted;
  // Linux shows the open files of a process as links in this folder and adds " (deleted)" to the
  // target of one that has been unlinked.
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  // Some of the links, such as those of sockets and pipes, lead to no file that exists. The System
  // filter is there so that Qt lists such links too, as it does not count them as files.
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QByteArray link = QFile::encodeName(fds.filePath(fd));
    char name[4096] = {};
    // readlink writes no terminating zero and returns the length, which is why the length is
    // passed on below. A descriptor closed since the listing gives -1 and is passed over.
    const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
    if (length > 0 && QString::fromUtf8(name, length).endsWith(QStringLiteral(" (deleted)"))) {
      deleted << QString::fromUtf8(name, length);
    }
  }
  return deleted;
}

// Lines of `text` that hold every one of `parts`.
int LinesWith(const QString& text, const QStringList& parts) {
  // A line counts once, however often the parts occur in it, and the parts may stand in any order.
  // With no parts at all every line would count, an empty last one included.
  int count = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    count += std::all_of(parts.begin(), parts.end(),
                         [&line](const QString& part) { return line.contains(part); })
                 ? 1
                 : 0;
  }
  return count;
}

// A device on the bus that cannot be opened is no device left out: it gets
// a failed result of its own code, a JSON line and a record, and counts in
// the summary beside the devices written.
TEST_F(ProgramHistory, ADeviceThatCannotBeOpenedHasAFailedResultAndARecord) {
  // Puts a device that refuses to be opened beside a good one in the same run, so that the refusal
  // is seen neither to stop the other update nor to vanish from the totals.
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x48);
  ASSERT_TRUE(Station.PlugBootloader("8801", {"--fault", "open-refused"}));
  ASSERT_TRUE(Station.PlugBootloader("8802"));
  const TStationRun run = Station.Run(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--json")});
  EXPECT_EQ(run.ExitStatus, 1) << run.Err.toStdString();
  const QJsonObject refused = JsonLineOf(run.Out, "result", QStringLiteral("8801"));
  ASSERT_FALSE(refused.isEmpty()) << run.Out.toStdString();
  EXPECT_FALSE(refused["ok"].toBool());
  EXPECT_EQ(refused["code"].toInt(), 22);
  EXPECT_EQ(refused["library"].toString(), "ftdi");
  // Only the beginning is compared, which leaves the rest of the message free to change.
  EXPECT_TRUE(refused["message"].toString().startsWith(QStringLiteral("Error 7 of searching")))
      << refused["message"].toString().toStdString();
  EXPECT_TRUE(JsonLineOf(run.Out, "result", QStringLiteral("8802"))["ok"].toBool());
  const QJsonObject summary = JsonLineOf(run.Out, "summary", QString());
  // Two devices, of which one failed: the refused one is counted beside the one written.
  EXPECT_EQ(summary["devices"].toInt(), 2) << run.Out.toStdString();
  EXPECT_EQ(summary["failed"].toInt(), 1);
  const auto rows = RowsOf(QStringLiteral("8801"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["result_code"].toInt(), 22);
  EXPECT_EQ(rows[0]["library"].toString(), "ftdi");

  // Chosen by its serial, it is there: not "not found".
  const TStationRun chosen =
      Station.Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                   QStringLiteral("8801"), QStringLiteral("--json")});
  // The same refusal must give the same code when the device is asked for by serial: 22, and not
  // the 20 that UnwrittenDevice expects for a serial that is not on the bus.
  EXPECT_EQ(chosen.ExitStatus, 1);
  EXPECT_EQ(JsonLineOf(chosen.Out, "result", QStringLiteral("8801"))["code"].toInt(), 22)
      << chosen.Out.toStdString();
}

// In watch, a device that cannot be opened has one result and one line per
// appearance, however many scans meet it; plugged in again, it has another.
TEST_F(ProgramHistory, WatchGivesAnUnopenedDeviceOneResultPerAppearance) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x49);
  QProcess* watch = Station.Launch({QStringLiteral("watch"), image, QStringLiteral("--json")});
  QString seen;
  const auto resultOf = [](const char* serial) {
    return QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial));
  };
  ASSERT_TRUE(Station.PlugBootloader("8811", {"--fault", "open-refused"}));
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("8811"), seen)) << seen.toStdString();
  // Each plug-in brings a scan that meets the refusing device again.
  for (const char* serial : {"8812", "8813"}) {
    // Waiting for this device's result proves that a scan took place with 8811 still plugged in; a
    // fixed pause could not prove that.
    ASSERT_TRUE(Station.PlugBootloader(serial));
    ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf(serial), seen)) << seen.toStdString();
  }
  EXPECT_EQ(seen.count(resultOf("8811")), 1) << seen.toStdString();
  ASSERT_TRUE(Station.Bus.unplug("8811"));
  // The result of 8814 shows that the program has scanned the bus while 8811 was away. Unplugged
  // and plugged in at once, 8811 might be back before the next scan, and the two appearances would
  // look like one.
  ASSERT_TRUE(Station.PlugBootloader("8814"));
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("8814"), seen)) << seen.toStdString();
  ASSERT_TRUE(Station.PlugBootloader("8811", {"--fault", "open-refused"}));
  // A fresh text, because `seen` already holds a result of 8811 and a wait on that could be met by
  // the old line.
  QString more;
  EXPECT_TRUE(TStation::WaitForOutput(watch, resultOf("8811"), more)) << more.toStdString();
  seen += more;
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = Station.Finish(watch);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  EXPECT_EQ(seen.count(resultOf("8811")), 2) << seen.toStdString();
  // The people's side of the same rule: standard error also has one line per appearance, two in
  // all, and not one per scan.
  EXPECT_EQ(LinesWith(run.Err, {QStringLiteral("8811"), QStringLiteral("Error 7 of searching")}), 2)
      << run.Err.toStdString();
  const auto rows = RowsOf(QStringLiteral("8811"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["result_code"].toInt(), 22);
}

// In watch a device that failed is not tried again while it stays plugged
// in, however many scans meet it: one attempt, one record, and a protected
// sector erased once. Plugged in again, it is tried anew.
TEST_F(ProgramHistory, WatchTriesAFailedDeviceOncePerAppearance) {
  // Two devices that fail for different reasons. 8901 is unplugged and comes back, 8902 stays in
  // for the whole test, so the final counts of 2 and 1 show that the appearance is what allows
  // another try.
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x4A);
  QProcess* watch = Station.Launch({QStringLiteral("watch"), image, QStringLiteral("--json")});
  QString seen;
  const auto resultOf = [](const char* serial) {
    return QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial));
  };
  ASSERT_TRUE(Station.PlugBootloader("8901", {"--locked"}));
  ASSERT_TRUE(Station.PlugBootloader("8902", {"--fault", "protect=0-63"}));
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("8901"), seen)) << seen.toStdString();
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("8902"), seen)) << seen.toStdString();
  // Each plug-in brings a scan that meets both again.
  for (const char* serial : {"8903", "8904"}) {
    ASSERT_TRUE(Station.PlugBootloader(serial));
    ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf(serial), seen)) << seen.toStdString();
  }
  // And the scan that comes on its own after a while.
  QThread::msleep(2500);
  // As in the test before, 8905 is plugged in while 8901 is away, so that its result proves a scan
  // that missed 8901. Without that the return might not count as a new appearance.
  ASSERT_TRUE(Station.Bus.unplug("8901"));
  ASSERT_TRUE(Station.PlugBootloader("8905"));
  ASSERT_TRUE(TStation::WaitForOutput(watch, resultOf("8905"), seen)) << seen.toStdString();
  ASSERT_TRUE(Station.PlugBootloader("8901", {"--locked"}));
  // Kept apart from `seen`, which already holds the first result of 8901, and joined to it
  // afterwards for the counts.
  QString again;
  EXPECT_TRUE(TStation::WaitForOutput(watch, resultOf("8901"), again)) << again.toStdString();
  seen += again;
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = Station.Finish(watch);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  // By now 8902 has been met by the scans for 8903, 8904 and 8905 and by those during the pause,
  // and it still has one result and one record.
  EXPECT_EQ(seen.count(resultOf("8902")), 1) << seen.toStdString();
  EXPECT_EQ(RowsOf(QStringLiteral("8902")).size(), 1u);
  EXPECT_EQ(seen.count(resultOf("8901")), 2) << "once per appearance";
  EXPECT_EQ(RowsOf(QStringLiteral("8901")).size(), 2u);
}

// --count counts devices: a locked device among them is one of the count,
// not all of it.
TEST_F(ProgramHistory, WatchCountCountsDevicesNotAttempts) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x4B);
  // Plugged in before the program starts, so the failed device is the first of the three to be
  // counted.
  ASSERT_TRUE(Station.PlugBootloader("8931", {"--locked"}));
  QProcess* watch = Station.Launch({QStringLiteral("watch"), image, QStringLiteral("--count"),
                                    QStringLiteral("3"), QStringLiteral("--json")});
  QString seen;
  ASSERT_TRUE(
      TStation::WaitForOutput(watch, QStringLiteral("\"serial\":\"8931\",\"skipped\""), seen))
      << seen.toStdString();
  // If attempts were counted, repeated tries of the locked device could fill the count of 3 during
  // this pause, and the program would end before the two good devices came.
  QThread::msleep(2500);  // scans meet the locked device again meanwhile
  ASSERT_TRUE(Station.PlugBootloader("8932"));
  ASSERT_TRUE(Station.PlugBootloader("8933"));
  // No signal is sent here: the program has to end by itself once the third device is done.
  const TStationRun run = Station.Finish(watch);
  // Output already read by the wait is in `seen` and the rest in run.Out, so the two are joined
  // before the summary is looked for.
  seen += run.Out;
  // One failure among the three is enough for exit status 1, although the count was reached.
  EXPECT_EQ(run.ExitStatus, 1) << run.Err.toStdString();
  const QJsonObject summary = JsonLineOf(seen, "summary", QString());
  EXPECT_EQ(summary["devices"].toInt(), 3) << seen.toStdString();
  EXPECT_EQ(summary["failed"].toInt(), 1);
  EXPECT_EQ(summary["succeeded"].toInt(), 2);
  EXPECT_EQ(RowsOf(QStringLiteral("8931")).size(), 1u);
}

// watch --start-app: a device written comes back running its application
// and stays there; later scans do not send it to its bootloader again.
TEST_F(ProgramHistory, WatchLeavesAStartedDeviceInItsApplication) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x4C);
  QProcess* watch = Station.Launch(
      {QStringLiteral("watch"), image, QStringLiteral("--start-app"), QStringLiteral("--json")});
  QString seen;
  ASSERT_TRUE(Station.PlugBootloader("8941"));
  ASSERT_TRUE(
      TStation::WaitForOutput(watch, QStringLiteral("\"serial\":\"8941\",\"skipped\""), seen))
      << seen.toStdString();
  // Waits until the device really runs its application. The scans that follow must meet it in that
  // state, or they would not test what a scan does to it.
  ASSERT_TRUE(Station.Bus.waitFor("8941", "mode", "firmware"));
  // Two further plug-ins, each waited for, make the program scan again with 8941 in its
  // application.
  for (const char* serial : {"8942", "8943"}) {
    ASSERT_TRUE(Station.PlugBootloader(serial));
    ASSERT_TRUE(TStation::WaitForOutput(
        watch, QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(QLatin1String(serial)), seen))
        << seen.toStdString();
  }
  ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
  const TStationRun run = Station.Finish(watch);
  EXPECT_EQ(run.ExitStatus, 130) << run.Err.toStdString();
  auto device = Station.Bus.deviceInfo("8941");
  EXPECT_EQ(device["mode"], "firmware");
  // The current mode alone could look right while a restart is already lined up, so the mode that
  // comes next is checked too.
  EXPECT_NE(device["next-mode"], "bootloader") << "sent to its bootloader again";
  EXPECT_EQ(RowsOf(QStringLiteral("8941")).size(), 1u);
}

// Readers beside a running station, the program's own listing and the
// sqlite3 shell, each after every update: each sees every record so far, the
// station keeps writing into the files on disk (not into journals a reader
// removed under it), and killed at once, it leaves every record it reported.
TEST_F(ProgramHistory, ReadersBesideARunningStationSeeEveryRecordAndLoseNone) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x47);
  QProcess* watch = Station.Launch({QStringLiteral("watch"), image, QStringLiteral("--json")});
  QString seen;
  QStringList written;
  for (int round = 0; round < 3; ++round) {
    const QString serial = QString::number(8700 + round);
    SCOPED_TRACE(serial.toStdString());
    ASSERT_TRUE(Station.PlugBootloader(serial.toStdString()));
    ASSERT_TRUE(TStation::WaitForOutput(
        watch, QStringLiteral("\"serial\":\"%1\",\"skipped\"").arg(serial), seen))
        << seen.toStdString();
    ASSERT_TRUE(JsonLineOf(seen, "result", serial)["ok"].toBool()) << seen.toStdString();
    // The expected list grows with the rounds, "8700", then "8700 8701" and so on, and the three
    // readings below are held against it.
    written << serial;
    const TStationRun listing = Station.Run({QStringLiteral("history"), QStringLiteral("--json")});
    ASSERT_EQ(listing.ExitStatus, 0) << listing.Err.toStdString();
    QStringList listed;
    for (const QJsonObject& line : JsonLines(listing.Out)) {
      listed << line["serial"].toString();
    }
    // The order counts here, oldest first, as the listing is not sorted before it is compared.
    EXPECT_EQ(Joined(listed), Joined(written));
    EXPECT_EQ(Joined(SqliteShellSerials(Station.HistoryFile())), Joined(written));
    // With SQLite's write-ahead log, the last connection to close removes the -wal and -shm files.
    // If a reader took itself for the last one, the station would go on writing into unlinked
    // files and those records would be lost when it ends.
    EXPECT_EQ(Joined(DeletedFilesHeldBy(watch->processId())), "");
  }
  ::kill(static_cast<pid_t>(watch->processId()), SIGKILL);
  // Waits until the killed process is gone, so that the rows are then read from what it left on
  // disk and nothing of it still holds the files.
  watch->waitForFinished(60000);
  QStringList stored;
  for (const QVariantMap& row : StoredRows(Station.HistoryFile())) {
    stored << row["serial_text"].toString();
  }
  EXPECT_EQ(Joined(stored), Joined(written));
}

// What the program records stays the user's: the history with its journals
// and the daily log are readable by their owner only, in folders it made
// owner-only. Killed right after an update, the journals are still there.
TEST_F(ProgramHistory, TheHistoryAndTheLogAreTheUsersOnly) {
  // The log option is given as well, so one run leaves both things whose permissions are checked:
  // the history and the daily log.
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x44);
  ASSERT_TRUE(Station.PlugBootloader("8301"));
  QProcess* process = Station.Launch({QStringLiteral("write"), image, QStringLiteral("--all"),
                                      QStringLiteral("--log"), QStringLiteral("--json")});
  QString seen;
  ASSERT_TRUE(TStation::WaitForOutput(process, QStringLiteral("\"type\":\"result\""), seen));
  ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
  process->waitForFinished(60000);
  const auto mode = [](const QString& path) {
    // lstat looks at the path itself and does not follow a link. The mask keeps the permission
    // bits with set-id and sticky, so 0600 has to match exactly; a file that is not there gives 0
    // and fails the comparison.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  // The journals hold recent rows, so they have to be as private as the history itself. They exist
  // at this point because a killed program could not close the database, which would normally
  // remove them.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(mode(Station.HistoryFile() + QLatin1String(suffix)), 0600u) << suffix;
  }
  const QString logs = Station.Path(QStringLiteral("Logs"));
  EXPECT_EQ(mode(logs), 0700u);
  const QStringList days = QDir(logs).entryList(QDir::Files);
  // Without a log file the loop below would check nothing and the test would pass.
  ASSERT_FALSE(days.isEmpty());
  for (const QString& day : days) {
    EXPECT_EQ(mode(QDir(logs).filePath(day)), 0600u) << day.toStdString();
  }
}

struct TBrokenFileCase {
  const char* Name;
  // Gets the path of a good history file with one record and spoils it in place. An ASSERT inside
  // it ends only this function, not the test that called it.
  std::function<void(const QString& file)> Break;
  // Found anywhere in standard error, so it can be a piece of SQLite's own wording or of the
  // program's.
  const char* Reason;  // part of the red line
};

void PrintTo(const TBrokenFileCase& c, std::ostream* out) {
  *out << c.Name;
}

class BrokenHistoryFile : public ProgramHistory,
                          public ::testing::WithParamInterface<TBrokenFileCase> {};

// Flashing goes on as if nothing were wrong; the history says so once,
// however many updates there are, and the file is left as it was.
TEST_P(BrokenHistoryFile, CostsOneRedLineAndNoUpdate) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x44);
  // A first update gives the read-only case a good file to start from.
  ASSERT_TRUE(Station.PlugBootloader("8301"));
  ASSERT_EQ(Station.Run({QStringLiteral("write"), image, QStringLiteral("--all")}).ExitStatus, 0);
  ASSERT_EQ(StoredRows(Station.HistoryFile()).size(), 1u);
  // The next run writes to all devices, and this one should not be among them: the checks that
  // follow are about 8302 and 8303.
  ASSERT_TRUE(Station.Bus.unplug("8301"));

  GetParam().Break(Station.HistoryFile());
  // Noted after the damage is done, so that "left as it was" means the broken state. lstat does
  // not open the file, which matters for the FIFO.
  struct stat before {};
  ASSERT_EQ(::lstat(QFile::encodeName(Station.HistoryFile()).constData(), &before), 0);
  QByteArray bytesBefore;
  // Opening a FIFO for reading would wait for a writer that does not come, so the content is read
  // only from a regular file.
  if (S_ISREG(before.st_mode)) {
    QFile file(Station.HistoryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    bytesBefore = file.readAll();
  }
  ASSERT_TRUE(Station.PlugBootloader("8302"));
  ASSERT_TRUE(Station.PlugBootloader("8303", {"--kind", "nxusb"}));
  Station.HonourFilePermissions = true;
  const TStationRun run = Station.Run(
      {QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--json")});
  // A history that cannot be used does not count as a failed update. The image is then checked in
  // the devices themselves, as the exit status alone would not show that it was written.
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  EXPECT_TRUE(Station.HoldsImage("8302", FirstStartE));
  EXPECT_TRUE(Station.HoldsImage("8303", FirstStartE));
  // Two devices, both updated in this run, and still one line: the complaint belongs to the file
  // and not to each record that could not be stored.
  EXPECT_EQ(HistoryProblemLines(run.Err), 1) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QString::fromLatin1(GetParam().Reason))) << run.Err.toStdString();

  struct stat after {};
  ASSERT_EQ(::lstat(QFile::encodeName(Station.HistoryFile()).constData(), &after), 0);
  // The mode holds the type as well as the permissions, so this also shows that the FIFO was not
  // replaced by a new database and that the read-only file was not made writable.
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (S_ISREG(before.st_mode)) {
    QFile file(Station.HistoryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesBefore) << "the file is left as it was";
  }
}

// Three ways to fail at different points: a database that can be read but not written, a regular
// file that is no database, and a path that is no regular file.
INSTANTIATE_TEST_SUITE_P(
    ProgramHistory, BrokenHistoryFile,
    ::testing::Values(
        TBrokenFileCase{"ReadOnly",
                        [](const QString& file) {
                          ASSERT_TRUE(QFile::setPermissions(
                              file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
                        },
                        "readonly database"},
        TBrokenFileCase{"NoDatabase",
                        [](const QString& file) {
                          QFile::remove(file);
                          QFile garbage(file);
                          ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
                          // The text is 20 bytes long, so the file gets 2000, more than the 100 of
                          // an SQLite header, and begins differently from one. An empty file would
                          // not do, since SQLite takes that for a new database.
                          garbage.write(QByteArray("\x13\x37 no database here ").repeated(100));
                        },
                        "file is not a database"},
        TBrokenFileCase{"Fifo",
                        [](const QString& file) {
                          // mkfifo fails when the path exists, so the good file has to go first.
                          QFile::remove(file);
                          ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
                        },
                        "is not a regular file"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A resumed run: a device whose last record wrote this very image is left
// alone (and that is recorded); one whose last record failed, or wrote
// another image, is written.
TEST_F(ProgramHistory, SkipRecordedLeavesOnlyDevicesDoneWithThisImage) {
  // Prepares three histories for one image: 8701 with a successful record, 8702 with a failed one,
  // 8703 with none. The resumed run has to tell them apart.
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x47);
  ASSERT_TRUE(Station.PlugBootloader("8701", {"--written-version", "NXSV-10.80"}));
  ASSERT_TRUE(Station.PlugBootloader("8702", {"--locked"}));
  ASSERT_TRUE(Station.PlugBootloader("8703"));
  ASSERT_EQ(Station
                .Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                      QStringLiteral("8701"), QStringLiteral("--serial"), QStringLiteral("8702")})
                .ExitStatus,
            1);
  // Clears the faults, so that 8702 can succeed this time. Its failed record must not keep it from
  // being tried.
  ASSERT_TRUE(Station.Bus.setFaults("8702", {}));

  // With a count of 3 the program ends only if the device left alone is counted too.
  const TStationRun resumed =
      Station.Run({QStringLiteral("watch"), image, QStringLiteral("--count"), QStringLiteral("3"),
                   QStringLiteral("--skip-recorded"), QStringLiteral("--json")});
  EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Err.toStdString();
  const QJsonObject skipped = JsonLineOf(resumed.Out, "result", QStringLiteral("8701"));
  EXPECT_TRUE(skipped["ok"].toBool());
  EXPECT_TRUE(skipped["skipped"].toBool()) << resumed.Out.toStdString();
  EXPECT_EQ(skipped["sectorsWritten"].toInt(), 0);
  EXPECT_TRUE(skipped["message"].toString().startsWith(
      QStringLiteral("Left alone: its last recorded update (")))
      << skipped["message"].toString().toStdString();
  EXPECT_TRUE(skipped["message"].toString().contains(QStringLiteral("station bench-p")));
  for (const char* written : {"8702", "8703"}) {
    const QJsonObject result = JsonLineOf(resumed.Out, "result", QString::fromLatin1(written));
    EXPECT_TRUE(result["ok"].toBool()) << written;
    EXPECT_FALSE(result["skipped"].toBool()) << written;
    EXPECT_GT(result["sectorsWritten"].toInt(), 0) << written;
  }
  const std::vector<QVariantMap> rows = RowsOf(QStringLiteral("8701"));
  // Leaving the device alone adds a row of its own, so the first holds the real update and the
  // second a result of 0 with no sectors written.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["result_code"].toInt(), 0);
  EXPECT_EQ(rows[1]["sectors_written"].toInt(), 0);

  // Another image is written, its predecessor's record notwithstanding.
  const QString other = Station.WriteImage("NXSV-10.81", 2, 0x48);
  const TStationRun changed = Station.Run(
      {QStringLiteral("write"), other, QStringLiteral("--serial"), QStringLiteral("8701"),
       QStringLiteral("--skip-recorded"), QStringLiteral("--json")});
  EXPECT_EQ(changed.ExitStatus, 0) << changed.Err.toStdString();
  const QJsonObject rewritten = JsonLineOf(changed.Out, "result", QStringLiteral("8701"));
  EXPECT_FALSE(rewritten["skipped"].toBool()) << changed.Out.toStdString();
  EXPECT_GT(rewritten["sectorsWritten"].toInt(), 0);
}

TEST_F(ProgramHistory, TheLogTellsEachDevicesLastUpdate) {
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x45);
  ASSERT_TRUE(Station.PlugBootloader("8401"));
  // The same command runs three times. Each run logs what was recorded before it, so the log is
  // one step behind: run 1 finds nothing, run 2 tells of run 1, and run 3 tells of run 2.
  const QStringList write{QStringLiteral("write"), image, QStringLiteral("--serial"),
                          QStringLiteral("8401"), QStringLiteral("--log")};
  ASSERT_EQ(Station.Run(write).ExitStatus, 0);
  // Locked between the first and the second run, so that the second leaves an error for the third
  // to tell.
  ASSERT_TRUE(Station.Bus.setFaults("8401", {"locked"}));
  ASSERT_EQ(Station.Run(write).ExitStatus, 1);
  ASSERT_EQ(Station.Run(write).ExitStatus, 1);
  const QStringList lines =
      Station.TodaysLog().split(QStringLiteral("\r\n")).filter(QStringLiteral("Device    8401\t"));
  // Narrows the device's lines to the two forms this notice can take. The dollar sign ties the
  // first form to the end of the line, so text added after it would show up as a missing line.
  const QStringList told = lines.filter(QRegularExpression(
      QStringLiteral("\tNo firmware update of this device is recorded$|\tLast update ")));
  ASSERT_EQ(told.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(told[0].endsWith(QStringLiteral("\tNo firmware update of this device is recorded")));
  // The date is matched by its shape, as it changes with each run, while station and firmware are
  // fixed. The group at the end catches the outcome; a line that does not match gives an empty
  // capture and fails the comparison.
  const QRegularExpression last(QStringLiteral(
      "\tLast update \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2} UTC at station bench-p: firmware "
      "NXSV-10.80, (.*)$"));
  EXPECT_EQ(last.match(told[1]).captured(1), QStringLiteral("completed successfully"))
      << told[1].toStdString();
  EXPECT_EQ(last.match(told[2]).captured(1),
            QStringLiteral("error 5, last response code of the device 138"))
      << told[2].toStdString();
}

// Every line of the daily log about a device names it as the listing does:
// a text serial by its text, "0042" as "0042", the result lines included.
TEST_F(ProgramHistory, TheLogNamesEveryLineOfADeviceByItsSerialText) {
  // One serial that is no number and one whose number, 42, has lost its leading zeros: the two
  // kinds that go wrong when a line is labelled with the number.
  const QString image = Station.WriteImage("NXSV-10.80", 2, 0x4D);
  ASSERT_TRUE(Station.PlugBootloader("FT-X1"));
  ASSERT_TRUE(Station.PlugBootloader("0042"));
  ASSERT_EQ(
      Station
          .Run({QStringLiteral("write"), image, QStringLiteral("--all"), QStringLiteral("--log")})
          .ExitStatus,
      0);
  const QString log = Station.TodaysLog();
  // -1 goes with "FT-X1", which has no number, and 42 with "0042". A column made from either
  // number alone would show that some line did not get the serial's text.
  for (const std::int32_t number : {-1, 42}) {
    EXPECT_FALSE(log.contains(QString::fromStdString(LogDeviceColumn(number))))
        << "a line names the device by the number " << number << ":\n"
        << log.toStdString();
  }
  for (const char* serial : {"FT-X1", "0042"}) {
    // Builds the column with the program's own function from number and text together, so its
    // width and padding need not be repeated here.
    const QString column =
        QString::fromStdString(LogDeviceColumn(TLogDevice{serial[0] == 'F' ? -1 : 42, serial, {}}));
    EXPECT_GE(LinesWith(log, {column}), 3) << serial << ":\n" << log.toStdString();
  }
}

class HistoryCommand : public ProgramHistory {
 protected:
  void SetUp() override {
    // The base class starts the station and writes the settings, which the image and the devices
    // below depend on.
    ProgramHistory::SetUp();
    const QString image = Station.WriteImage("NXSV-10.80", 2, 0x46);
    ASSERT_TRUE(Station.PlugBootloader("8501"));
    ASSERT_TRUE(Station.PlugBootloader("8502", {"--locked"}));
    // Exit status 1 is right here, because the locked device fails. The tests of this class start
    // from these two records: 8501 successful and 8502 failed.
    ASSERT_EQ(Station.Run({QStringLiteral("write"), image, QStringLiteral("--all")}).ExitStatus, 1);
  }

  // The serials listed by `history --json` with `options`.
  QStringList Listed(const QStringList& options) {
    const TStationRun run =
        Station.Run(QStringList{QStringLiteral("history"), QStringLiteral("--json")} + options);
    // Choosing nothing is no error: a filter without a match still has to end with status 0 and
    // give an empty list.
    EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
    QStringList serials;
    for (const QJsonObject& line : JsonLines(run.Out)) {
      EXPECT_EQ(line["type"].toString(), "update");
      serials << line["serial"].toString();
    }
    // Sorted, because these tests are about which records are chosen and not in which order they
    // come; the expected lists are therefore written in ascending order.
    serials.sort();
    return serials;
  }
};

TEST_F(HistoryCommand, ListsWhatItIsAskedFor) {
  EXPECT_EQ(Listed({}), (QStringList{"8501", "8502"}));
  EXPECT_EQ(Listed({QStringLiteral("--serial"), QStringLiteral("8502")}), QStringList{"8502"});
  // A repeated option widens the choice: a record of either serial is listed.
  EXPECT_EQ(Listed({QStringLiteral("--serial"), QStringLiteral("8501"), QStringLiteral("--serial"),
                    QStringLiteral("8502")}),
            (QStringList{"8501", "8502"}));
  EXPECT_EQ(Listed({QStringLiteral("--failed")}), QStringList{"8502"});
  EXPECT_EQ(Listed({QStringLiteral("--since"), QStringLiteral("2000-01-01")}),
            (QStringList{"8501", "8502"}));
  EXPECT_EQ(Listed({QStringLiteral("--since"), QStringLiteral("2999-01-01T00:00Z")}),
            QStringList{});
  // Local time without a zone in the text, so it also checks that such a time is read as local.
  // Read as UTC, it could lie in the future at stations west of Greenwich and hide the records.
  const QString anHourAgo = QDateTime::currentDateTime().addSecs(-3600).toString(Qt::ISODate);
  // Different filters narrow each other: both records are recent enough, but only one of them
  // failed.
  EXPECT_EQ(Listed({QStringLiteral("--since"), anHourAgo, QStringLiteral("--failed")}),
            QStringList{"8502"});
}

TEST_F(HistoryCommand, ChoosesByStationAndUntilADay) {
  EXPECT_EQ(Listed({QStringLiteral("--station"), QStringLiteral("bench-p")}),
            (QStringList{"8501", "8502"}));
  EXPECT_EQ(Listed({QStringLiteral("--station"), QStringLiteral("bench-q")}), QStringList{});
  EXPECT_EQ(Listed({QStringLiteral("--until"), QStringLiteral("2000-01-01")}), QStringList{});
  // A date alone: the whole day counts.
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  // Read as midnight at the start of today, the date would shut out records made today; it has to
  // reach to the end of the day.
  EXPECT_EQ(Listed({QStringLiteral("--until"), today}), (QStringList{"8501", "8502"}));
  // The same day as start and end is a full day and not an empty span.
  EXPECT_EQ(Listed({QStringLiteral("--since"), today, QStringLiteral("--until"), today,
                    QStringLiteral("--failed")}),
            QStringList{"8502"});
  const QString anHourAgo = QDateTime::currentDateTime().addSecs(-3600).toString(Qt::ISODate);
  // With a time given, the limit is that moment and not the end of its day, so the records made
  // just now are left out.
  EXPECT_EQ(Listed({QStringLiteral("--until"), anHourAgo}), QStringList{});
}

TEST_F(HistoryCommand, SumsUpTheAttemptsPerGroup) {
  const TStationRun json =
      Station.Run({QStringLiteral("history"), QStringLiteral("--summary"), QStringLiteral("--by"),
                   QStringLiteral("image"), QStringLiteral("--json")});
  EXPECT_EQ(json.ExitStatus, 0) << json.Err.toStdString();
  const std::vector<QJsonObject> groups = JsonLines(json.Out);
  // Both devices were given the same image, so grouping by image makes one group of the two
  // records.
  ASSERT_EQ(groups.size(), 1u) << json.Out.toStdString();
  EXPECT_EQ(groups[0]["type"].toString(), "group");
  EXPECT_EQ(groups[0]["by"].toString(), "image");
  // The group is keyed by the digest of the image and not by its version or path, so two builds
  // with the same version would stay apart.
  EXPECT_EQ(groups[0]["group"].toString(), Sha256Of(Station.Path(QStringLiteral("fw.eraw"))));
  EXPECT_EQ(groups[0]["imageVersion"].toString(), "NXSV-10.80");
  EXPECT_EQ(groups[0]["attempts"].toInt(), 2);
  EXPECT_EQ(groups[0]["succeeded"].toInt(), 1);
  EXPECT_EQ(groups[0]["failed"].toInt(), 1);
  // One success in two attempts: 1 / 2 = 0.5.
  EXPECT_DOUBLE_EQ(groups[0]["yield"].toDouble(), 0.5);
  EXPECT_GT(groups[0]["medianMs"].toInt(), 0);

  // Off a terminal: CSV, one row per group after its header.
  const TStationRun csv = Station.Run({QStringLiteral("history"), QStringLiteral("--summary")});
  EXPECT_EQ(csv.ExitStatus, 0) << csv.Err.toStdString();
  const QStringList rows = csv.Out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // The header and one group, as no grouping was asked for and all the attempts fall together.
  ASSERT_EQ(rows.size(), 2) << csv.Out.toStdString();
  // Read along the row: grouped by "all", group "all", no image version, 2 attempts, 1 succeeded,
  // 1 failed, and the yield of 0.5 with four decimals. The durations follow and are left open, as
  // they change with each run.
  EXPECT_TRUE(rows[1].startsWith(QStringLiteral("all,all,,2,1,1,0.5000,")))
      << rows[1].toStdString();
}

TEST_F(HistoryCommand, WritesCsvOffATerminal) {
  const TStationRun run = Station.Run({QStringLiteral("history")});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const QStringList rows = run.Out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // The header and the two records made in SetUp.
  ASSERT_EQ(rows.size(), 3) << run.Out.toStdString();
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("id,startedAt,endedAt,station,library,serial,")));
  // The output of the program goes into a pipe here, so leaving the format out has to give the
  // same text as asking for CSV. It also shows that listing the history adds nothing to it.
  EXPECT_EQ(run.Out, Station.Run({QStringLiteral("history"), QStringLiteral("--csv")}).Out);
}

TEST_F(HistoryCommand, ABadCommandLineIsAUsageError) {
  // The groups of mistakes are two formats at once, dates that are no dates (2024-02-30 has the
  // right form but does not exist), options that belong to another command, a stray file name, and
  // a grouping that is unknown or given without a summary.
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("history"), QStringLiteral("--csv"), QStringLiteral("--json")},
        QStringList{QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("May")},
        QStringList{QStringLiteral("history"), QStringLiteral("--since"),
                    QStringLiteral("2024-02-30")},
        QStringList{QStringLiteral("history"), QStringLiteral("--log")},
        QStringList{QStringLiteral("history"), QStringLiteral("--all")},
        QStringList{QStringLiteral("list"), QStringLiteral("--failed")},
        QStringList{QStringLiteral("list"), QStringLiteral("--history-db"), QStringLiteral("x=y")},
        QStringList{QStringLiteral("history"), QStringLiteral("fw.eraw")},
        QStringList{QStringLiteral("history"), QStringLiteral("--until"), QStringLiteral("May")},
        QStringList{QStringLiteral("history"), QStringLiteral("--by"), QStringLiteral("day")},
        QStringList{QStringLiteral("history"), QStringLiteral("--summary"), QStringLiteral("--by"),
                    QStringLiteral("week")},
        QStringList{QStringLiteral("list"), QStringLiteral("--station"), QStringLiteral("x")},
        QStringList{QStringLiteral("list"), QStringLiteral("--summary")},
        QStringList{QStringLiteral("history"), QStringLiteral("--skip-recorded")},
        QStringList{QStringLiteral("history"), QStringLiteral("--port"),
                    QStringLiteral("1-1.4")}}) {
    const TStationRun run = Station.Run(arguments);
    EXPECT_EQ(run.ExitStatus, 2) << arguments.join(' ').toStdString();
    // Nothing may reach standard output, so a script that reads it does not take a part of a
    // listing for an answer.
    EXPECT_TRUE(run.Out.isEmpty()) << arguments.join(' ').toStdString();
  }
}

// A server that cannot be asked: said on standard error, the station's own
// records shown all the same, and the exit status tells that it is not all.
TEST_F(HistoryCommand, AServerThatCannotBeAskedLeavesTheStationsOwnRecords) {
  // Three ways to fail: a port where no server is expected, the same with a password in the text,
  // and a quote that is not closed, so that the text cannot even be taken apart.
  for (const QString& server :
       {QStringLiteral("host=127.0.0.1 port=1 dbname=h user=u connect_timeout=2"),
        QStringLiteral("host=127.0.0.1 port=1 password=s3cret"),
        QStringLiteral("host='127.0.0.1")}) {
    SCOPED_TRACE(server.toStdString());
    const TStationRun run = Station.Run({QStringLiteral("history"), QStringLiteral("--json"),
                                         QStringLiteral("--history-db"), server});
    // Status 1 and a full listing of the local file belong together: the records are useful, but a
    // script has to learn that the server's are missing.
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(JsonLines(run.Out).size(), 2u);
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("nxfwflash: The update history server")))
        << run.Err.toStdString();
    // A message about a failed connection easily repeats the connection text, and the password in
    // it must not end up on the screen or in a log.
    EXPECT_FALSE(run.Err.contains(QStringLiteral("s3cret")));
  }
}

}  // namespace
