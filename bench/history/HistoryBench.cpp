// SPDX-License-Identifier: Apache-2.0
// How nxfwflash's history command copes with a large history: the time to
// its first row and its peak memory (the child's own maximum resident set,
// from wait4) for a listing and a summary of 100k and 1M records in the
// local file, and of 100k on a shared server; and how long a watch run takes
// per device with 32 emulated devices against one. The records are written
// by a process of their own (this program again, with --fill): a child's
// maximum resident set starts from its parent's at the moment it is
// started, and the bench itself stays small.
// Prints its figures; asserts nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "PostgresServer.h"
#include "bench/common/BusEnvironment.h"
#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "history/UpdateRecord.h"
#include "tests/sim/SimBus.h"

// Runs nxfwflash as a child process, times it and prints tables. Each measurement prepares a
// station folder with its own program copy, fills a history or plugs emulated devices where it
// needs them, then starts the child and reads its output. The history and port name figures go
// through RunChild, which spawns directly to get the child's resource usage; the watch figures use
// QProcess and parse the JSON results. With --fill the same executable becomes the writer of
// records instead, and that mode must be recognised before the arguments are taken as sizes.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A folder with its own copy of nxfwflash, so that its history file is the
// one beside it.
struct TStationFolder {
  // Deleted with its contents when the struct goes out of scope, so a station must outlive the
  // children started from it.
  QTemporaryDir Folder;
  QString Program;

  bool Make() {
    Program = Folder.filePath(QStringLiteral("nxfwflash"));
    if (!QFile::copy(QStringLiteral(NXFW_BUILD_DIR_PATH "/nxfwflash"), Program)) {
      return false;
    }
    // The file is closed, and so flushed, when this object is destroyed on return, before a child
    // can look for its settings.
    QFile settings(Folder.filePath(QStringLiteral("NXFWLoader.ini")));
    if (!settings.open(QIODevice::WriteOnly)) {
      return false;
    }
    settings.write("[COMMON]\r\nLanguage=english\r\n");
    return true;
  }
  QString HistoryFile() const { return Folder.filePath(QStringLiteral("history.sqlite")); }
};

TUpdateRecord BenchRecord(qint64 i) {
  // Records start 7 seconds apart from this moment, so 100000 of them span about 8 days and
  // 1000000 about 81. That decides how many fall into a date range or a day's summary.
  static const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
  TUpdateRecord r;
  r.Id = NewUpdateRecordId();
  r.StartedAt = start.addSecs(i * 7);
  // Durations run from 41000 to 53948 ms, repeating every 997 records; record 998 gets 41013 ms.
  r.EndedAt = r.StartedAt.addMSecs(41000 + (i % 997) * 13);
  r.Station = QStringLiteral("bench-%1").arg(i % 4);
  r.Library = QStringLiteral("ftdi");
  // There are 5000 distinct serials. Since 4 and 8 both divide 5000, a serial keeps the same
  // station and port each time it returns: records 3 and 5003 are both device 100003 on bench-3
  // and port 1-1.3.
  r.SerialText = QString::number(100000 + i % 5000);
  r.SerialNumber = static_cast<std::int32_t>(100000 + i % 5000);
  r.Port = QStringLiteral("1-1.%1").arg(i % 8);
  r.ProcessorId = 0x26013F37;
  r.SectorTable = QStringLiteral("E (sectors 10-29)");
  r.BootloaderVersion = QStringLiteral("NXBL-1.05");
  r.FirmwareBefore = QStringLiteral("NXSV-10.70");
  r.ImageVersion = i % 3 == 0 ? QStringLiteral("NXSV-10.81") : QStringLiteral("NXSV-10.80");
  r.ImageDate = QStringLiteral("01.02.2026 10:11:12");
  // Uses the same test as ImageVersion, so that a version and its hash stay paired. Change both
  // together.
  r.ImageSha256 = QString(64, i % 3 == 0 ? QLatin1Char('b') : QLatin1Char('a'));
  r.ImageSource = QStringLiteral("/srv/images/fw.eraw");
  // Record 0 and every 50th after it fail, which makes 2000 failures in 100000 records.
  r.ResultCode = i % 50 == 0 ? 5 : 0;
  r.Message = r.ResultCode == 0 ? QStringLiteral("Firmware updating is successfully completed")
                                : QStringLiteral("Error 5 of firmware updating");
  r.ElapsedMs = r.StartedAt.msecsTo(r.EndedAt);
  r.SectorsWritten = 18;
  r.SectorsSkipped = 2;
  return r;
}

// Fills the history with `rows` records, in transactions of 20000.
bool Fill(THistoryDatabase* file, qint64 rows, QString error) {
  // FillIn hands over the result of opening unchecked; a failed opening is reported here, with the
  // text that the opening left in `error`.
  if (file == nullptr) {
    std::fprintf(stderr, "history: %s\n", qPrintable(error));
    return false;
  }
  std::vector<TUpdateRecord> batch;
  for (qint64 i = 0; i < rows; ++i) {
    batch.push_back(BenchRecord(i));
    // The second condition writes the remainder: 50000 rows go out as 20000, 20000 and 10000. When
    // the last record also completes a batch, there is still just one Append. With zero rows
    // nothing is appended and the fill succeeds.
    if (batch.size() == 20000 || i + 1 == rows) {
      if (!file->Append(batch, error)) {
        std::fprintf(stderr, "history: %s\n", qPrintable(error));
        return false;
      }
      // Without this the next Append would be given the records already written.
      batch.clear();
    }
  }
  return true;
}

// `where`: a file's path, or "server:" and a connection text.
bool FillIn(const QString& where, qint64 rows) {
  QString error;
  if (where.startsWith(QStringLiteral("server:"))) {
    // Skips the 7 characters of "server:", leaving the connection text.
    const TParsedServerAddress address = ParseServerAddress(where.mid(7));
    if (!address.Address) {
      std::fprintf(stderr, "server: %s\n", qPrintable(address.Detail));
      return false;
    }
    auto history = THistoryDatabase::OpenServer(*address.Address, QStringLiteral("bench"), error);
    // Fill only borrows the pointer; `history` keeps ownership until the records are in.
    return Fill(history.get(), rows, error);
  }
  auto file = THistoryDatabase::OpenFile(where, THistoryDatabase::TAccess::ReadWrite, error);
  return Fill(file.get(), rows, error);
}

// Fills in a process of its own.
bool FillHistory(const QString& where, qint64 rows) {
  QProcess filler;
  // Lets the reasons that the filler prints for a failure reach this bench's own error output.
  filler.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  filler.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--fill"), where, QString::number(rows)});
  // Waits without a time limit, as a large fill can take long. The exit code means something only
  // after a normal exit, so a crash is ruled out first.
  return filler.waitForFinished(-1) && filler.exitStatus() == QProcess::NormalExit &&
         filler.exitCode() == 0;
}

long OwnPeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes. It is the highest value of the process's life so far and never
  // falls.
  return usage.ru_maxrss;
}

// The defaults describe a child that never ran, which is what RunChild returns when the pipe or
// the spawn fails.
struct TChildRun {
  double FirstLineMs = -1;  // -1: no line at all
  double WallMs = 0;
  qint64 Lines = 0;
  long PeakKb = 0;  // the child's maximum resident set
  int Status = -1;
};

// Runs the program with its output in a pipe read here as fast as it comes.
TChildRun RunChild(const QString& program, const std::vector<std::string>& arguments) {
  TChildRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order added: the pipe's write end must become its
  // standard output before the original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string path = program.toStdString();
  // argv points into `path` and `arguments` without copying, so both must stay unchanged until
  // posix_spawn returns. The casts only satisfy its signature; it does not modify the strings.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // Taken before the spawn, so that the figures include the start of the process.
  const auto started = Clock::now();
  pid_t pid = 0;
  // The child gets this process's current environment, including the PGPASSFILE that ServerFigures
  // sets.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end; otherwise read would never report the end
  // of the output and the loop below would hang.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // Zero means that the write end is closed everywhere; an error ends the reading as well.
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        // The count is tested before it goes up, so only the first newline sets the time. Output
        // without a newline leaves FirstLineMs at -1.
        if (run.Lines++ == 0) {
          run.FirstLineMs = MsSince(started);
        }
      }
    }
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit. wait4 reports the usage of this one child, where getrusage would give the largest of all
  // children waited for.
  wait4(pid, &status, 0, &usage);
  run.WallMs = MsSince(started);
  run.PeakKb = usage.ru_maxrss;
  // A child ended by a signal has no exit code and is reported as -1.
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The column widths must match those in PrintRun.
void PrintHeader() {
  std::printf("%-9s %-34s %12s %10s %12s %9s\n", "records", "command", "first row ms", "wall ms",
              "peak MB", "lines");
}

void PrintRun(qint64 rows, const std::vector<std::string>& command, const TChildRun& run) {
  std::string shown;
  // Leaves out the leading "history" and stops at --history-db, so the connection text is not
  // printed. A server summary by station shows as "--summary --by station --json".
  for (std::size_t i = 1; i < command.size() && command[i] != "--history-db"; ++i) {
    shown += (i > 1 ? " " : "") + command[i];
  }
  std::printf("%-9lld %-34s %12.1f %10.0f %12.1f %9lld%s\n", static_cast<long long>(rows),
              shown.c_str(), run.FirstLineMs, run.WallMs, run.PeakKb / 1024.0,
              static_cast<long long>(run.Lines), run.Status == 0 ? "" : "   (exit status not 0)");
}

void HistoryFigures(const std::vector<qint64>& sizes) {
  PrintHeader();
  for (const qint64 rows : sizes) {
    // Made anew for each size, so no records carry over from the previous one.
    TStationFolder station;
    if (!station.Make() || !FillHistory(station.HistoryFile(), rows)) {
      std::fprintf(stderr, "could not prepare %lld records\n", static_cast<long long>(rows));
      continue;
    }
    // The first opening makes the listing's index; not part of the figures.
    RunChild(station.Program, {"history", "--json", "--until", "2000-01-01"});
    const std::vector<std::vector<std::string>> commands = {
        {"history", "--json"},
        {"history", "--csv"},
        {"history", "--json", "--since", "2026-01-20", "--until", "2026-01-21"},
        {"history", "--summary", "--json"},
        {"history", "--summary", "--by", "day", "--json"},
        {"history", "--summary", "--by", "station", "--json"},
        {"history", "--summary", "--by", "image", "--json"},
    };
    for (const auto& command : commands) {
      PrintRun(rows, command, RunChild(station.Program, command));
    }
  }
}

// The same listing from a shared server of the bench's own (in the clear,
// on 127.0.0.1), the station's file empty.
void ServerFigures(qint64 rows) {
  const QString unavailable = TPostgresServer::Unavailable();
  if (!unavailable.isEmpty()) {
    std::printf("\nserver: skipped (%s)\n", qPrintable(unavailable));
    return;
  }
  TPostgresServer server(false);
  QString error;
  if (!server.Create(error)) {
    std::printf("\nserver: could not start (%s)\n", qPrintable(error));
    return;
  }
  // Must be set before the filler and the listings start, because they inherit it from this
  // process.
  qputenv("PGPASSFILE", server.PasswordFile().toLocal8Bit());
  const QString text = server.ConnectionText() + QStringLiteral(" sslmode=disable");
  if (!FillHistory(QStringLiteral("server:") + text, rows)) {
    return;
  }
  TStationFolder station;
  if (!station.Make()) {
    return;
  }
  std::printf("\nnxfwflash history from a PostgreSQL server\n\n");
  PrintHeader();
  const std::string connection = text.toStdString();
  // An opening outside the figures, as for the local file; its result is dropped. No record is as
  // old as the year 2000, so the date matches none.
  RunChild(station.Program,
           {"history", "--json", "--until", "2000-01-01", "--history-db", connection});
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"history", "--json", "--history-db", connection},
        std::vector<std::string>{"history", "--summary", "--by", "station", "--json",
                                 "--history-db", connection},
        std::vector<std::string>{"history", "--summary", "--by", "day", "--json", "--history-db",
                                 connection}}) {
    PrintRun(rows, command, RunChild(station.Program, command));
  }
}

// WallMs covers the whole process, while MeanUpdateMs comes from the times that the results
// themselves report.
struct TWatchRun {
  double WallMs = 0;
  double MeanUpdateMs = 0;
  int Succeeded = 0;
};

TWatchRun Watch(int devices) {
  nxfw::testkit::SimBus bus;
  if (!bus.start()) {
    std::fprintf(stderr, "nxdevsim did not start: %s\n", bus.serverLog().c_str());
    return {};
  }
  for (int i = 0; i < devices; ++i) {
    bus.plug({"--kind", "ftdi", "--serial", std::to_string(7000 + i), "--mode", "bootloader",
              "--processor", "0x26013F37", "--firmware", "NXSV-10.70", "--loader", "NXSV-1.05"});
  }
  TStationFolder station;
  if (!station.Make()) {
    return {};
  }
  // Owns the runtime folder that the child uses, so it is declared before the process and
  // destroyed after it.
  const TBusEnvironment environment(bus);
  QProcess process;
  process.setProcessEnvironment(environment.Variables());
  const auto started = Clock::now();
  process.start(station.Program, {"watch", "--count", QString::number(devices), "--json"});
  // Waits at most ten minutes.
  process.waitForFinished(600000);
  TWatchRun run;
  run.WallMs = MsSince(started);
  double total = 0;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    // Other kinds of lines are passed over, as is the empty piece after the last newline, which
    // parses to an empty object.
    if (object.value("type").toString() == "result") {
      run.Succeeded += object.value("ok").toBool() ? 1 : 0;
      total += object.value("elapsedMs").toDouble();
    }
  }
  run.MeanUpdateMs = devices > 0 ? total / devices : 0;
  return run;
}

void WatchFigures() {
  std::printf("\n%-8s %10s %16s %16s %12s\n", "devices", "wall ms", "wall per device",
              "mean update ms", "vs one");
  // Filled by the pass with one device, which therefore has to come first in the list below.
  double one = 0;
  for (const int devices : {1, 32}) {
    const TWatchRun run = Watch(devices);
    if (devices == 1) {
      one = run.MeanUpdateMs;
    }
    // Updates that overlap bring the wall time per device below the mean update time. Without a
    // baseline the last column shows 0.
    std::printf("%-8d %10.0f %16.0f %16.0f %12.3f%s\n", devices, run.WallMs, run.WallMs / devices,
                run.MeanUpdateMs, one > 0 ? run.MeanUpdateMs / one : 0.0,
                run.Succeeded == devices ? "" : "   (not every device succeeded)");
  }
}

}  // namespace

// nxfwflash list with many station port names in the settings file: the
// file is read once for all of them.
void PortNamesFigures() {
  std::printf("\nnxfwflash list with [PORTS] names in the settings file (no devices)\n");
  std::printf("%-9s %10s\n", "names", "wall ms");
  for (const int count : {1000, 10000}) {
    TStationFolder station;
    if (!station.Make()) {
      continue;
    }
    QFile settings(station.Folder.filePath(QStringLiteral("NXFWLoader.ini")));
    // Append keeps the language section that Make has already written.
    if (!settings.open(QIODevice::Append)) {
      continue;
    }
    settings.write("[PORTS]\r\n");
    for (int i = 0; i < count; ++i) {
      // Each number gives a distinct port: 1234 becomes "1-12.34=Slot 1234".
      settings.write(
          QStringLiteral("1-%1.%2=Slot %3\r\n").arg(i / 100).arg(i % 100).arg(i).toUtf8());
    }
    // Writes out what is still buffered, so the child reads every name.
    settings.close();
    // As a station's settings are: written a while before the program starts.
    QThread::msleep(200);
    const TChildRun run = RunChild(station.Program, {"list", "--json"});
    std::printf("%-9d %10.0f\n", count, run.WallMs);
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The form in which FillHistory starts this program; the exit code is how it learns whether the
  // fill worked.
  if (argc == 4 && QByteArray(argv[1]) == "--fill") {
    return FillIn(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong()) ? 0 : 1;
  }
  std::vector<qint64> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(QByteArray(argv[i]).toLongLong());
  }
  // Sizes on the command line replace the defaults, but only for the local file; the server run
  // keeps its 100000.
  if (sizes.empty()) {
    sizes = {100000, 1000000};
  }
  std::printf("nxfwflash history over a local history file (output into a pipe)\n\n");
  HistoryFigures(sizes);
  ServerFigures(100000);
  WatchFigures();
  PortNamesFigures();
  // This process's peak is read after all the runs, so it is an upper bound for what it was at the
  // start of each child.
  std::printf(
      "\nfirst row: from start to the first line of output (a summary's rows come once every "
      "record is read); peak: the child's maximum resident set, which counts this bench's own "
      "as it was when the child started (at most %.1f MB).\nwatch: the carried image, each "
      "device in its bootloader, no reply latency; 'vs one': "
      "the mean update time against one device alone.\n",
      OwnPeakKb() / 1024.0);
  return 0;
}
