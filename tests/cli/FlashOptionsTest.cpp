// SPDX-License-Identifier: Apache-2.0
// nxfwflash's command line: what each command takes, and the mistakes that
// end with a usage error instead of being passed over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include "cli/FlashOptions.h"

namespace {

// Feeds argument lists to ParseFlashArguments and checks what comes back, without running a
// command. Parse puts the program's name in front, because the parser expects the list as a
// process receives it. The outcome has two shapes: Options set for a command that is to run, or
// Options empty with a Text to print and an ExitStatus to end with. Help and version share the
// second shape with mistakes, and only the status tells them apart: 0 for an answer, 2 for a
// mistake.
TFlashArguments Parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("nxfwflash"));
  return ParseFlashArguments(arguments);
}

TEST(FlashOptions, ReadsEachCommandWithItsOptions) {
  // The language is typed in capitals and must still be recognised; it comes back as a number, 0
  // for Russian.
  const TFlashArguments list = Parse({"list", "--json", "--language", "RUSSIAN"});
  ASSERT_TRUE(list.Options);
  EXPECT_EQ(list.Options->Command, TFlashCommand::List);
  EXPECT_TRUE(list.Options->Json);
  EXPECT_EQ(list.Options->Language, 0);

  // --serial appears twice, once with its value as the next argument and once joined by "=". Both
  // spellings must feed the same list, in the order typed.
  const TFlashArguments write =
      Parse({"write", "fw.eraw", "--serial", "A1", "--serial=007", "--wait", "2", "--timeout", "5",
             "--switch", "--start-app", "--dont-check-compatibility", "--skip-current", "--log"});
  ASSERT_TRUE(write.Options) << write.Text.toStdString();
  const TFlashOptions& w = *write.Options;
  EXPECT_EQ(w.Command, TFlashCommand::Write);
  EXPECT_EQ(w.Image, QStringLiteral("fw.eraw"));
  // Serials stay text: "007" must keep its zeros, which a conversion to a number would drop.
  EXPECT_EQ(w.Serials, (QStringList{"A1", "007"}));
  EXPECT_FALSE(w.All);
  EXPECT_EQ(w.Wait, 2);
  EXPECT_EQ(w.TimeoutSeconds, 5);
  EXPECT_TRUE(w.Switch && w.StartApplication && w.DontCheckCompatibility && w.SkipCurrent && w.Log);

  // --all is enough to choose the devices, so the image may be left out. Image then stays empty
  // and the time-out takes its default of 60 seconds.
  const TFlashArguments all = Parse({"write", "--all"});
  ASSERT_TRUE(all.Options);
  EXPECT_TRUE(all.Options->All);
  EXPECT_TRUE(all.Options->Image.isEmpty()) << "the carried image";
  EXPECT_EQ(all.Options->TimeoutSeconds, 60);

  const TFlashArguments watch = Parse({"watch", "--count", "3", "--skip-current"});
  ASSERT_TRUE(watch.Options);
  EXPECT_EQ(watch.Options->Command, TFlashCommand::Watch);
  EXPECT_EQ(watch.Options->Count, 3);

  // 64 hexadecimal digits are the length of a SHA-256. Capitals are accepted but stored in lower
  // case, so later comparisons need only one spelling.
  const QString sha(64, QLatin1Char('A'));
  const TFlashArguments strict = Parse(
      {"watch", "fw.eraw", "--expect-sha256", sha, "--report", "run.jsonl", "--require-history"});
  ASSERT_TRUE(strict.Options) << strict.Text.toStdString();
  EXPECT_EQ(strict.Options->ExpectSha256, sha.toLower());
  EXPECT_EQ(strict.Options->ReportFile, QStringLiteral("run.jsonl"));
  EXPECT_TRUE(strict.Options->RequireHistory);

  // Port names pass through unchanged in either form, and --port repeats like --serial.
  const TFlashArguments byPort =
      Parse({"watch", "--port", "1-1.4", "--port=loc:0x3", "--skip-recorded"});
  ASSERT_TRUE(byPort.Options) << byPort.Text.toStdString();
  EXPECT_EQ(byPort.Options->Ports, (QStringList{"1-1.4", "loc:0x3"}));
  EXPECT_TRUE(byPort.Options->SkipRecorded);
  EXPECT_FALSE(byPort.Options->SkipRecordedAnyStation);
  // The bare option sets SkipRecorded alone, while "=any-station" sets both flags. Code that only
  // asks whether to skip recorded devices can therefore test SkipRecorded for either form.
  const TFlashArguments anyStation = Parse({"write", "--all", "--skip-recorded=any-station"});
  ASSERT_TRUE(anyStation.Options) << anyStation.Text.toStdString();
  EXPECT_TRUE(anyStation.Options->SkipRecorded);
  EXPECT_TRUE(anyStation.Options->SkipRecordedAnyStation);
  // For write, --port chooses devices by itself, in place of --all or --serial; together with
  // --all it is a mistake, as the table further down shows.
  const TFlashArguments writeByPort = Parse({"write", "--port", "1-1.2"});
  ASSERT_TRUE(writeByPort.Options) << writeByPort.Text.toStdString();
  EXPECT_EQ(writeByPort.Options->Ports, QStringList{"1-1.2"});

  // The date 2024-05-01 must come out as 2024-05-02 00:00 local time, the first moment after that
  // day, which suits a comparison that leaves the bound itself out.
  const TFlashArguments history = Parse({"history", "--station", "a", "--station", "b", "--until",
                                         "2024-05-01", "--summary", "--by", "image"});
  ASSERT_TRUE(history.Options) << history.Text.toStdString();
  const TFlashOptions& h = *history.Options;
  EXPECT_EQ(h.Stations, (QStringList{"a", "b"}));
  // A date alone takes in the whole day.
  EXPECT_EQ(h.Until, QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
  EXPECT_TRUE(h.Summary);
  EXPECT_EQ(h.SummaryBy, TSummaryBy::Image);
  // With a time given, nothing is rounded up to the next day, and the "Z" makes the moment UTC
  // instead of local time.
  const TFlashArguments untilATime = Parse({"history", "--until", "2024-05-01T10:30Z"});
  ASSERT_TRUE(untilATime.Options);
  EXPECT_EQ(untilATime.Options->Until,
            QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc()));
  // --summary without --by falls back to one grouping over everything.
  EXPECT_EQ(Parse({"history", "--summary"}).Options->SummaryBy, TSummaryBy::All);
}

TEST(FlashOptions, ReadsTheImageCommands) {
  // The word after "image" picks the action and the next one is its target, here a file name that
  // is kept as typed.
  const TFlashArguments approve =
      Parse({"image", "approve", "fw.eraw", "--note", "release", "--history-db", "host=db"});
  ASSERT_TRUE(approve.Options) << approve.Text.toStdString();
  EXPECT_EQ(approve.Options->Command, TFlashCommand::Image);
  EXPECT_EQ(approve.Options->ImageAction, TImageAction::Approve);
  EXPECT_EQ(approve.Options->ImageTarget, QStringLiteral("fw.eraw"));
  EXPECT_EQ(approve.Options->Note, QStringLiteral("release"));
  EXPECT_EQ(approve.Options->HistoryDb, QStringLiteral("host=db"));

  // Revoke accepts a hash as its target and folds it to lower case: 64 times "F" comes back as 64
  // times "f".
  const TFlashArguments revoke = Parse({"image", "revoke", QString(64, QLatin1Char('F'))});
  ASSERT_TRUE(revoke.Options);
  EXPECT_EQ(revoke.Options->ImageAction, TImageAction::Revoke);
  EXPECT_EQ(revoke.Options->ImageTarget, QString(64, QLatin1Char('f')));

  const TFlashArguments list = Parse({"image", "list", "--csv"});
  ASSERT_TRUE(list.Options);
  EXPECT_EQ(list.Options->ImageAction, TImageAction::List);
  EXPECT_TRUE(list.Options->Csv);
}

TEST(FlashOptions, MistakesAreUsageErrors) {
  // The rows cover unknown or missing commands, options that belong to another command, choices
  // that exclude each other, and values out of range. For example, --count is taken by watch but
  // refused by write, and --wait 0 is refused although --wait 2 is accepted.
  const QStringList cases[] = {
      {},
      {"flash"},
      {"list", "extra"},
      {"list", "--all"},
      {"list", "--skip-current"},
      {"write"},
      {"write", "--all", "--serial", "1"},
      {"write", "a.eraw", "b.eraw", "--all"},
      {"write", "--all", "--wait", "0"},
      {"write", "--all", "--wait", "two"},
      {"write", "--all", "--timeout", "-1"},
      {"write", "--all", "--count", "2"},
      {"watch", "--all"},
      {"watch", "--count", "0"},
      {"list", "--language", "german"},
      {"list", "--no-such-option"},
      {"list", "--report", "r.jsonl"},
      {"history", "--require-history"},
      {"write", "--all", "--expect-sha256", "abc"},
      {"write", "--all", "--report", ""},
      {"write", "--all", "--report", "/"},
      {"write", "--all", "--note", "x"},
      {"image"},
      {"image", "sign", "fw.eraw"},
      {"image", "approve"},
      {"image", "approve", "a.eraw", "b.eraw"},
      {"image", "revoke", "not-a-hash"},
      {"image", "list", "extra"},
      {"image", "list", "--csv", "--json"},
      {"image", "approve", "a.eraw", "--json"},
      {"image", "list", "--serial", "1"},
      {"image", "list", "--log"},
      {"write", "--all", "--port", "1-1.4"},
      {"list", "--port", "1-1.4"},
      {"list", "--skip-recorded"},
      {"write", "--all", "--skip-recorded=this-station"},
      {"write", "--all", "--skip-recorded="},
      {"list", "--skip-recorded=any-station"},
      {"history", "--by", "station"},
      {"history", "--summary", "--by", "month"},
      {"history", "--until", "yesterday"},
      {"write", "--all", "--station", "a"},
      {"write", "--all", "--timeout=99999999999"},
  };
  for (const QStringList& arguments : cases) {
    const TFlashArguments parsed = Parse(arguments);
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it; the
    // joined arguments tell which row failed.
    EXPECT_FALSE(parsed.Options) << arguments.join(' ').toStdString();
    EXPECT_EQ(parsed.ExitStatus, 2) << arguments.join(' ').toStdString();
    // The mistake in one line, then where the options are told: no more.
    EXPECT_TRUE(parsed.Text.contains(QStringLiteral("Usage:")))
        << arguments.join(' ').toStdString();
    EXPECT_TRUE(parsed.Text.contains(QStringLiteral("--help")))
        << arguments.join(' ').toStdString();
    // Counting line ends also demands that the last line is ended: two lines give 2, and the full
    // help would give many more.
    EXPECT_EQ(parsed.Text.count(QLatin1Char('\n')), 2) << parsed.Text.toStdString();
  }
}

// A mistake names what was wrong with it: the option and the text given.
TEST(FlashOptions, AUsageErrorNamesTheOffendingOption) {
  // Said is a part of the first line, not the whole of it. 99999999999 does not fit a 32-bit int
  // and must be reported as too large instead of wrapping round, while -1 fits but lies below the
  // smallest value, 0.
  const struct {
    QStringList Arguments;
    const char* Said;
  } cases[] = {
      {{"write", "--all", "--timeout=99999999999"},
       "--timeout: '99999999999' is more than the largest value taken, 2147483647"},
      {{"write", "--all", "--timeout=-1"}, "--timeout: '-1' is not a whole number of at least 0"},
      {{"list", "--no-such-option"}, "no-such-option"},
      {{"write", "--all", "--skip-recorded=mine"},
       "--skip-recorded: 'any-station' or no value, not 'mine'"},
  };
  for (const auto& c : cases) {
    const TFlashArguments parsed = Parse(c.Arguments);
    // Takes the text before the first line end, so the option must be named in the mistake itself
    // and not merely in the pointer to the help.
    const QString first = parsed.Text.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("nxfwflash: "))) << first.toStdString();
    EXPECT_TRUE(first.contains(QLatin1String(c.Said))) << first.toStdString();
  }
  // RunSummaryAsked reads the raw list, program name included, so it can answer even when parsing
  // fails: here --count lacks its value. After "--" the text "--json" is no longer an option, and
  // history with --json asks for no run summary.
  EXPECT_TRUE(RunSummaryAsked({"nxfwflash", "write", "--json", "--count"}));
  EXPECT_FALSE(RunSummaryAsked({"nxfwflash", "write", "--", "--json"}));
  EXPECT_FALSE(RunSummaryAsked({"nxfwflash", "history", "--json", "--csv"}));
}

TEST(FlashOptions, HelpAndVersionAreAnswered) {
  // The version answer checked at the end is made of these two values, so they must be set before
  // --version is parsed.
  QCoreApplication::setApplicationName(QStringLiteral("nxfwflash"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
  // Every help option the help text offers, alone or after a command (which
  // is then not run).
  for (const QStringList& asked :
       {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--help-all"},
        QStringList{"list", "--help-all"}, QStringList{"write", "--help"}}) {
    const TFlashArguments help = Parse(asked);
    // Options must be empty even for "list --help-all", since a caller that found it set would go
    // on to run the command.
    EXPECT_FALSE(help.Options) << asked.join(' ').toStdString();
    EXPECT_EQ(help.ExitStatus, 0) << asked.join(' ').toStdString();
    // The text about watch is expected after "list" and "write" too: there is one help for the
    // whole program, not one for each command.
    EXPECT_TRUE(help.Text.contains(QStringLiteral("watch [IMAGE]")));
    EXPECT_TRUE(help.Text.contains(QStringLiteral("--skip-current")));
    EXPECT_TRUE(help.Text.contains(QStringLiteral("--help-all")));
  }
  const TFlashArguments version = Parse({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Text, QStringLiteral("nxfwflash 1.0\n"));
}

}  // namespace
