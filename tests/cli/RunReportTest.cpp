// SPDX-License-Identifier: Apache-2.0
// The report file of write and watch (--report FILE), with nxfwflash against
// the emulator: the same JSON lines as --json whatever standard output
// shows, there line by line while the run goes, whole in FILE at the end;
// never through a link or into a folder. And --require-history, which
// refuses to start without a history that can be written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "FlashProgramFixture.h"

namespace {

using RunReport = TFlashProgramTest;

QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList Types(const std::vector<QJsonObject>& lines) {
  QStringList types;
  for (const QJsonObject& line : lines) {
    types << line["type"].toString();
  }
  return types;
}

// The partial files a run leaves beside `report`.
QStringList PartialsBeside(const QString& report) {
  const QFileInfo info(report);
  return QDir(info.absolutePath())
      .entryList({info.fileName() + QStringLiteral(".*.partial")}, QDir::Files);
}

TEST_F(RunReport, HoldsTheRunsJsonLinesWhateverStandardOutputShows) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x41);
  ASSERT_TRUE(PlugBootloader("9301", "ftdi"));
  ASSERT_TRUE(PlugBootloader("9302", "nxusb"));
  const QString report = Station.Path(QStringLiteral("run.jsonl"));
  const TFlashRun plain = Run({"write", image, "--all", "--report", report});
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err.toStdString();
  EXPECT_FALSE(plain.Out.startsWith(QLatin1Char('{'))) << "standard output keeps its own view";
  const auto lines = JsonLines(ReadAll(report));
  const QStringList types = Types(lines);
  EXPECT_EQ(types.count(QStringLiteral("device")), 2) << types.join(',').toStdString();
  EXPECT_EQ(types.count(QStringLiteral("result")), 2);
  EXPECT_EQ(types.last(), QStringLiteral("summary"));
  EXPECT_TRUE(ResultOf(lines, "9301")["ok"].toBool());
  EXPECT_EQ(lines.back()["exitStatus"].toInt(), 0);
  EXPECT_TRUE(PartialsBeside(report).isEmpty()) << "moved into place";
  EXPECT_EQ(QFileInfo(report).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0)
      << "the program's own file: its owner's only";

  // With --json the file holds what standard output showed, line for line.
  const TFlashRun json = Run({"write", image, "--all", "--json", "--report", report});
  EXPECT_EQ(json.ExitStatus, 0) << json.Err.toStdString();
  EXPECT_EQ(ReadAll(report), json.Out) << "replaced whole, not appended to";
}

TEST_F(RunReport, IsThereLineByLineWhileTheRunGoes) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x42);
  const QString report = Station.Path(QStringLiteral("watch.jsonl"));
  QProcess* process = Start({"watch", image, "--count", "2", "--json", "--report", report});
  ASSERT_TRUE(PlugBootloader("9311", "ftdi"));
  QString seen;
  ASSERT_TRUE(WaitForOutput(process, QStringLiteral("\"type\":\"result\""), seen))
      << seen.toStdString();
  // The first device's result is on disk before the run ends.
  const QStringList partials = PartialsBeside(report);
  ASSERT_EQ(partials.size(), 1);
  const QString partial = QFileInfo(report).absoluteDir().filePath(partials.first());
  EXPECT_TRUE(JsonLineOf(ReadAll(partial), "result", "9311")["ok"].toBool())
      << ReadAll(partial).toStdString();
  EXPECT_FALSE(QFileInfo::exists(report)) << "FILE appears whole at the end only";

  ASSERT_TRUE(PlugBootloader("9312", "nxusb"));
  const TFlashRun run = Finish(process);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const auto lines = JsonLines(ReadAll(report));
  EXPECT_TRUE(ResultOf(lines, "9312")["ok"].toBool());
  EXPECT_EQ(lines.back()["type"].toString(), QStringLiteral("summary"));
  EXPECT_FALSE(QFileInfo::exists(partial));
}

// Someone else's file in the report's folder: one put under every name the
// next runs could take by their process ids, and one put in the place of
// the run's own file while the run goes. Neither gets a line, and neither
// becomes FILE.
const QByteArray Forged = "{\"type\":\"result\",\"serial\":\"FORGED\",\"ok\":true}\n";

void Plant(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(Forged);
  file.close();
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                  QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
}

TEST_F(RunReport, FilesPlantedUnderTheNextRunsNamesAreLeftAlone) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x44);
  ASSERT_TRUE(PlugBootloader("9331", "ftdi"));
  const QString report = Station.Path(QStringLiteral("planted.jsonl"));
  QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
  ASSERT_TRUE(lastPid.open(QIODevice::ReadOnly));
  const int last = lastPid.readAll().trimmed().toInt();
  QStringList planted;
  for (int pid = last + 1; pid <= last + 400; ++pid) {
    planted << report + QStringLiteral(".%1.partial").arg(pid);
    Plant(planted.last());
  }
  const TFlashRun run = Run({"write", image, "--serial", "9331", "--report", report});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err.toStdString();
  const QString written = ReadAll(report);
  EXPECT_FALSE(written.contains(QStringLiteral("FORGED"))) << written.toStdString();
  EXPECT_TRUE(ResultOf(JsonLines(written), "9331")["ok"].toBool());
  EXPECT_EQ(QFileInfo(report).permissions() & (QFile::WriteOther | QFile::ReadOther), 0);
  for (const QString& path : planted) {
    ASSERT_EQ(ReadAll(path).toUtf8(), Forged) << path.toStdString() << " was taken";
  }
}

TEST_F(RunReport, AFilePutInPlaceOfTheRunsOwnGetsNothingAndDoesNotBecomeTheReport) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x45);
  const QString report = Station.Path(QStringLiteral("raced.jsonl"));
  QProcess* process = Start({"watch", image, "--count", "2", "--json", "--report", report});
  ASSERT_TRUE(PlugBootloader("9341", "ftdi"));
  QString seen;
  ASSERT_TRUE(WaitForOutput(process, QStringLiteral("\"type\":\"result\""), seen))
      << seen.toStdString();
  const QStringList partials = PartialsBeside(report);
  ASSERT_EQ(partials.size(), 1);
  const QString partial = QFileInfo(report).absoluteDir().filePath(partials.first());
  // Removed and made again under the same name, as a racing recreator does.
  ASSERT_TRUE(QFile::remove(partial));
  Plant(partial);

  ASSERT_TRUE(PlugBootloader("9342", "nxusb"));
  const TFlashRun run = Finish(process);
  EXPECT_NE(run.ExitStatus, 0) << "the report was not written";
  EXPECT_TRUE(run.Err.contains(QStringLiteral("--report")) &&
              run.Err.contains(QStringLiteral("someone else")))
      << run.Err.toStdString();
  EXPECT_EQ(ReadAll(partial).toUtf8(), Forged) << "no line of the run went into it";
  EXPECT_FALSE(ReadAll(report).contains(QStringLiteral("FORGED"))) << "it did not become FILE";
  EXPECT_TRUE(Bus.deviceInfo("9342")["last-finish"] == "success") << "the update itself went on";
}

TEST_F(RunReport, ALinkOrAFolderIsRefused) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x43);
  ASSERT_TRUE(PlugBootloader("9321", "ftdi"));
  const QString target = Station.Path(QStringLiteral("elsewhere.txt"));
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept\n");
  }
  const QString link = Station.Path(QStringLiteral("link.jsonl"));
  ASSERT_TRUE(QFile::link(target, link));
  const QString dangling = Station.Path(QStringLiteral("dangling.jsonl"));
  ASSERT_TRUE(QFile::link(Station.Path(QStringLiteral("nothing-there")), dangling));
  const QString folder = Station.Path(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString& refused : {link, dangling, folder}) {
    const TFlashRun run = Run({"write", image, "--serial", "9321", "--report", refused});
    EXPECT_EQ(run.ExitStatus, 2) << refused.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("--report"))) << run.Err.toStdString();
  }
  EXPECT_EQ(ReadAll(target), QStringLiteral("kept\n"));
  EXPECT_FALSE(QFileInfo::exists(Station.Path(QStringLiteral("nothing-there"))));
  EXPECT_EQ(Bus.deviceInfo("9321")["last-finish"], "") << "no device is touched";
}

TEST_F(RunReport, RequireHistoryRefusesToStartWithoutAHistoryFile) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x44);
  ASSERT_TRUE(PlugBootloader("9331", "ftdi"));
  // A folder where the history file belongs: it can be neither opened nor written.
  ASSERT_TRUE(QDir().mkpath(Station.HistoryFile()));
  const TFlashRun strict =
      Run({"write", image, "--serial", "9331", "--require-history", "--language", "english"});
  EXPECT_EQ(strict.ExitStatus, 5) << strict.Err.toStdString();
  EXPECT_TRUE(strict.Err.contains(Station.HistoryFile())) << strict.Err.toStdString();
  EXPECT_TRUE(strict.Err.contains(QStringLiteral("--require-history"))) << strict.Err.toStdString();
  EXPECT_EQ(Bus.deviceInfo("9331")["last-finish"], "") << "no device is touched";
  // Nothing is said of records a run without it would keep.
  EXPECT_FALSE(strict.Err.contains(QStringLiteral("goes on without it")))
      << strict.Err.toStdString();

  // Without it the run goes on, and the record's fate is told.
  const TFlashRun lenient = Run({"write", image, "--serial", "9331", "--json"});
  EXPECT_EQ(lenient.ExitStatus, 0) << lenient.Err.toStdString();
  const QJsonObject history = JsonLineOf(lenient.Out, "history", "9331");
  EXPECT_EQ(history["state"].toString(), QStringLiteral("notKept")) << lenient.Out.toStdString();
  EXPECT_FALSE(history["record"].toString().isEmpty());
  EXPECT_TRUE(history["message"].toString().contains(Station.HistoryFile()));
}

}  // namespace
