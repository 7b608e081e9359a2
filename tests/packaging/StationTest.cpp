// SPDX-License-Identifier: Apache-2.0
// What the station's package adds to the programs: the systemd unit of a
// writing station, its example settings, and the bash completion of
// nxfwflash and fwpack. The unit is checked with systemd's own checker and
// its folders against where the programs look; the completion is run in a
// real bash against the programs' own --help.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>
#include <string>

#include "ToolRun.h"
#include "core/AppPaths.h"
#include "core/RuntimeFolder.h"
#include "history/HistoryOptions.h"

namespace {

const QString Packaging = QStringLiteral(NXFW_SOURCE_DIR "/packaging");
const QString UnitFile = Packaging + QStringLiteral("/systemd/nxfwflash-watch@.service");
const QString ExampleSettings = Packaging + QStringLiteral("/systemd/watch-example.env");

QString ReadText(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

// Every value of `key` in a unit or settings file ("Key=value" lines).
QStringList Values(const QString& text, const QString& key) {
  QStringList values;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(key + QLatin1Char('='))) {
      values << line.mid(key.size() + 1);
    }
  }
  return values;
}

std::set<std::string> Words(const QString& text) {
  std::set<std::string> words;
  for (const QString& word :
       text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    words.insert(word.toStdString());
  }
  return words;
}

// systemd's own checker, on a copy whose program is this build's (the
// checker wants the named program to exist): unknown keys, bad values and
// specifiers show as messages.
TEST(StationUnit, SystemdFindsNothingWrong) {
  const QString analyze = FindTool(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString unit = ReadText(UnitFile);
  ASSERT_TRUE(unit.contains(QLatin1String("ExecStart=/usr/bin/nxfwflash watch ")));
  unit.replace(QLatin1String("/usr/bin/nxfwflash"), BuildDir() + QStringLiteral("/nxfwflash"));
  const QString copy = folder.filePath(QStringLiteral("nxfwflash-watch@.service"));
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(unit.toUtf8());
  file.close();
  const TToolRun run =
      RunTool(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), copy});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Err.trimmed(), QString()) << run.Err.toStdString();
}

// The service's user reaches the devices through the group the udev rules
// give them to, and nothing else of the system.
TEST(StationUnit, RunsAsAUserOfItsOwnWithTheDevicesGroup) {
  const QString unit = ReadText(UnitFile);
  EXPECT_EQ(Values(unit, QStringLiteral("DynamicUser")), QStringList{QStringLiteral("yes")});
  const QString rules = ReadText(Packaging + QStringLiteral("/udev/60-nxfwloader.rules"));
  const QStringList groups = Values(unit, QStringLiteral("SupplementaryGroups"));
  ASSERT_EQ(groups.size(), 1);
  EXPECT_TRUE(rules.contains(QStringLiteral("GROUP=\"%1\"").arg(groups.first())))
      << groups.first().toStdString();
  EXPECT_EQ(Values(unit, QStringLiteral("CapabilityBoundingSet")), QStringList{QString()});
  EXPECT_EQ(Values(unit, QStringLiteral("ProtectSystem")), QStringList{QStringLiteral("strict")});
}

// The folders systemd makes for the service (StateDirectory=,
// RuntimeDirectory=) are the ones the programs pick from the XDG variables
// the unit sets: an installed program keeps its settings, daily logs and
// history in the per-user folders, and its lock in the runtime folder.
TEST(StationUnit, ProgramsKeepTheirDataInTheServicesFolders) {
  const QString unit = ReadText(UnitFile);
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString state = scratch.filePath(QStringLiteral("var/lib"));
  const QString run = scratch.filePath(QStringLiteral("run"));
  const auto expand = [&](QString text) {
    return text.replace(QLatin1String("%S"), state)
        .replace(QLatin1String("%t"), run)
        .replace(QLatin1String("%i"), QLatin1String("line1"));
  };
  // As systemd makes them: owned by the service's user, with their modes.
  const QStringList stateDirs = Values(unit, QStringLiteral("StateDirectory"));
  const QStringList runtimeDirs = Values(unit, QStringLiteral("RuntimeDirectory"));
  ASSERT_EQ(stateDirs.size(), 1);
  ASSERT_EQ(runtimeDirs.size(), 1);
  const QString stateDir = state + QLatin1Char('/') + expand(stateDirs.first());
  const QString runtimeDir = run + QLatin1Char('/') + expand(runtimeDirs.first());
  EXPECT_EQ(Values(unit, QStringLiteral("StateDirectoryMode")),
            QStringList{QStringLiteral("0700")});
  EXPECT_EQ(Values(unit, QStringLiteral("RuntimeDirectoryMode")),
            QStringList{QStringLiteral("0700")});
  for (const QString& folder : {stateDir, runtimeDir}) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  QString home;
  QString runtimeVariable;
  for (const QString& assignment : Values(unit, QStringLiteral("Environment"))) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    ASSERT_GT(equals, 0) << assignment.toStdString();
    const QString name = assignment.left(equals);
    const QString value = expand(assignment.mid(equals + 1));
    EXPECT_TRUE(value.startsWith(stateDir) || value.startsWith(runtimeDir))
        << name.toStdString() << " outside the service's folders: " << value.toStdString();
    qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
    if (name == QLatin1String("HOME")) {
      home = value;
    } else if (name == QLatin1String("XDG_RUNTIME_DIR")) {
      runtimeVariable = value;
    }
  }
  // The program's own name for its folders, as nxfwflash resolves them.
  const QString savedName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("nxfwloader"));
  const TAppPaths paths = ResolveAppPathsFor(QStringLiteral("/usr/bin"));
  const THistoryOptions history = ReadHistoryOptions(paths);
  QCoreApplication::setApplicationName(savedName);
  EXPECT_TRUE(paths.UsesUserFolders);
  for (const QString& path : {paths.SettingsFile, paths.LogsFolder, history.File}) {
    EXPECT_TRUE(path.startsWith(stateDir + QLatin1Char('/'))) << path.toStdString();
  }
  EXPECT_EQ(runtimeVariable, runtimeDir);
  EXPECT_EQ(PrivateRuntimeFolderFor(runtimeVariable, home), runtimeDir);
}

// The example settings file is what the unit reads, and nxfwflash takes its
// options: run as the unit runs it (the image left out), the program stops
// only at the missing image.
TEST(StationUnit, ExampleSettingsAreOptionsNxfwflashTakes) {
  const QString unit = ReadText(UnitFile);
  EXPECT_EQ(Values(unit, QStringLiteral("EnvironmentFile")),
            QStringList{QStringLiteral("/etc/nxfwloader/watch-%i.env")});
  const QString example = ReadText(ExampleSettings);
  const QStringList options = Values(example, QStringLiteral("OPTIONS"));
  ASSERT_EQ(options.size(), 1);
  ASSERT_EQ(Values(example, QStringLiteral("IMAGE")).size(), 1);
  ASSERT_EQ(Values(example, QStringLiteral("HISTORY_DB")), QStringList{QString()});
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  QStringList arguments{QStringLiteral("watch")};
  arguments << options.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  arguments << QStringLiteral("--history-db=")
            << scratch.filePath(QStringLiteral("missing-image.eraw"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), scratch.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
  env.insert(QStringLiteral("NXFW_SIMBUS"), scratch.filePath(QStringLiteral("no-emulator")));
  // A copy in the scratch folder: its settings, daily log and history file
  // live beside it, and this build's folder stays as it was.
  const QString program = scratch.filePath(QStringLiteral("nxfwflash"));
  ASSERT_TRUE(QFile::copy(BuildDir() + QStringLiteral("/nxfwflash"), program));
  const TToolRun run = RunTool(program, arguments, env);
  EXPECT_EQ(run.ExitCode, 2) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("missing-image.eraw"))) << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains(QLatin1String("Usage:"))) << run.Err.toStdString();
}

// The completion, sourced into a real bash with bash-completion's helpers,
// its function called as bash calls it for the words typed so far; what it
// offers, one a line.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(QLatin1String(Helpers))) {
      GTEST_SKIP() << "bash-completion is not installed (scripts/setup-deps installs it)";
    }
  }

  static std::set<std::string> Offered(const char* program, const QStringList& typed) {
    const QString script = QStringLiteral(
        "source \"$1\"; source \"$2\"; shift 3; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; "
        "COMP_POINT=${#COMP_LINE}; \"_$0\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" "
        "\"${COMP_WORDS[COMP_CWORD-1]}\"; printf '%s\\n' \"${COMPREPLY[@]}\"");
    QStringList arguments{QStringLiteral("-c"),
                          script,
                          QLatin1String(program),
                          QLatin1String(Helpers),
                          Packaging + QStringLiteral("/completion/") + QLatin1String(program),
                          QStringLiteral("-")};
    arguments << QLatin1String(program) << typed;
    const TToolRun run = RunTool(QStringLiteral("bash"), arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, QString()) << run.Err.toStdString();
    return Words(run.Out);
  }

  static std::set<std::string> LongOptions(const std::set<std::string>& words) {
    std::set<std::string> options;
    for (const std::string& word : words) {
      if (word.starts_with("--")) {
        options.insert(word);
      }
    }
    return options;
  }

  // The long options a --help text lists.
  static std::set<std::string> HelpOptions(const QString& program, const QStringList& arguments) {
    const TToolRun help = RunTool(program, arguments);
    EXPECT_EQ(help.ExitCode, 0) << help.Err.toStdString();
    std::set<std::string> options;
    const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z0-9-]+)"),
                                    QRegularExpression::MultilineOption);
    for (auto match = option.globalMatch(help.Out); match.hasNext();) {
      options.insert(match.next().captured(1).toStdString());
    }
    EXPECT_FALSE(options.empty()) << help.Out.toStdString();
    return options;
  }

  static constexpr char Helpers[] = "/usr/share/bash-completion/bash_completion";
};

TEST_F(Completion, NxfwflashOffersItsCommandsThenEveryOptionItTakes) {
  EXPECT_EQ(Offered("nxfwflash", {QString()}),
            (std::set<std::string>{"list", "write", "watch", "history", "image"}));
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("wa")}), (std::set<std::string>{"watch"}));
  const std::set<std::string> options =
      HelpOptions(BuildDir() + QStringLiteral("/nxfwflash"), {QStringLiteral("--help")});
  for (const QString& command : {QStringLiteral("list"), QStringLiteral("watch")}) {
    EXPECT_EQ(Offered("nxfwflash", {command, QStringLiteral("--")}), options)
        << command.toStdString();
  }
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("image"), QString()}),
            (std::set<std::string>{"approve", "revoke", "list"}));
  // After a command, no second command.
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("list"), QStringLiteral("wa")}),
            std::set<std::string>{});
}

TEST_F(Completion, NxfwflashOffersTheValuesOfItsOptions) {
  EXPECT_EQ(
      Offered("nxfwflash", {QStringLiteral("watch"), QStringLiteral("--language"), QString()}),
      (std::set<std::string>{"english", "russian"}));
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("--language=r")}),
            (std::set<std::string>{"russian"}));
  // A value of the user's own: nothing to guess.
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("write"), QStringLiteral("--serial"), QString()}),
            std::set<std::string>{});
}

TEST_F(Completion, ImagesAreOfferedWhereAnImageIsExpected) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"a.eraw", "b.raw", "notes.txt"}) {
    QFile file(folder.filePath(QLatin1String(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("older")));
  const QString typed = folder.path() + QLatin1Char('/');
  const std::set<std::string> images{(typed + "a.eraw").toStdString(),
                                     (typed + "b.raw").toStdString(),
                                     (typed + "older").toStdString()};
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("write"), typed}), images);
  EXPECT_EQ(Offered("fwpack", {QStringLiteral("info"), typed}), images);
  // history takes no file.
  EXPECT_EQ(Offered("nxfwflash", {QStringLiteral("history"), typed}), std::set<std::string>{});
}

TEST_F(Completion, FwpackOffersItsCommandsAndEachCommandsOptions) {
  EXPECT_EQ(Offered("fwpack", {QStringLiteral("r")}), (std::set<std::string>{"random-body"}));
  for (const QString& command :
       {QStringLiteral("build"), QStringLiteral("info"), QStringLiteral("random-body")}) {
    EXPECT_EQ(LongOptions(Offered("fwpack", {command, QStringLiteral("--")})),
              HelpOptions(QStringLiteral(NXFW_FWPACK), {command, QStringLiteral("--help")}))
        << command.toStdString();
  }
}

}  // namespace
