// SPDX-License-Identifier: Apache-2.0
#include "cli/FlashOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/PrintableText.h"
#include "history/ImageApproval.h"

namespace {

// Turns the command line into a TFlashArguments: either options to run, or a text to print with an
// exit status. ParseFlashArguments does the work in one pass: it rewrites the one form the
// toolkit's parser cannot read, lets the parser split the arguments, then checks command,
// operands, option values and finally which options belong together. The first mistake found ends
// the pass through Usage, so a returned TFlashOptions has passed every check here. RunSummaryAsked
// looks at the raw arguments on its own and shares only the command table, so it also answers for
// a line that the parser refuses.
constexpr int UsageError = 2;

// Shown by --help above the parser's own option list. The exit statuses are a promise to scripts;
// this file itself returns only 0 and 2, so a change to the others must be matched where the
// commands run.
const char* const Description =
    "Writes firmware into USB tracking devices without a window.\n"
    "\n"
    "Commands:\n"
    "  list                 one scan: every device with its mode, versions and sector table\n"
    "  write [IMAGE]        writes IMAGE (or the carried image) to --serial or --port\n"
    "                       devices, or --all\n"
    "  watch [IMAGE]        writes every device that appears, until --count devices or Ctrl-C\n"
    "  history              the recorded updates: a table on a terminal, CSV otherwise\n"
    "                       (--csv, --json), chosen by --serial, --station, --since,\n"
    "                       --until and --failed; --summary [--by day|station|image]\n"
    "                       totals them per group\n"
    "  image approve FILE   approves the image FILE for writing, on the shared history server\n"
    "  image revoke SHA256  revokes an image's approval\n"
    "  image list           the approved and revoked images (--csv, --json)\n"
    "\n"
    "Exit status: 0 every chosen device succeeded, 1 at least one failed, 2 usage error,\n"
    "3 nothing to do (no device, or --wait timed out), 4 another copy of the loader holds\n"
    "the devices, 5 --require-history and the history cannot be written, 130 interrupted.";

// One object per option, used both to register it and to look it up, so a name is spelled once. A
// third constructor argument makes the option take a value; without it the option is a plain flag
// and the parser refuses "--name=value". A new option must be added here, to the addOptions list
// and to the check of which command it belongs to.
struct TParserOptions {
  QCommandLineOption Json{QStringLiteral("json"), QStringLiteral("One JSON object per line.")};
  QCommandLineOption Language{QStringLiteral("language"),
                              QStringLiteral("english or russian (default: the settings "
                                             "file's, else the system's)."),
                              QStringLiteral("name")};
  QCommandLineOption Log{QStringLiteral("log"),
                         QStringLiteral("Also append to the daily log file of the loader.")};
  QCommandLineOption Serial{QStringLiteral("serial"),
                            QStringLiteral("write, history: a device's serial text (repeatable)."),
                            QStringLiteral("text")};
  QCommandLineOption Port{QStringLiteral("port"),
                          QStringLiteral("write, watch: the device at this USB port, as list "
                                         "shows it (repeatable)."),
                          QStringLiteral("path")};
  QCommandLineOption All{QStringLiteral("all"), QStringLiteral("write: every device present.")};
  QCommandLineOption Wait{QStringLiteral("wait"),
                          QStringLiteral("write: wait until N devices are present."),
                          QStringLiteral("N")};
  // The default named in this help text is TimeoutSeconds in TFlashOptions; the two must change
  // together.
  QCommandLineOption Timeout{QStringLiteral("timeout"),
                             QStringLiteral("How long --wait and --switch wait (default 60)."),
                             QStringLiteral("seconds")};
  QCommandLineOption Switch{QStringLiteral("switch"),
                            QStringLiteral("write: send devices in firmware mode to their "
                                           "bootloader and wait for them to come back.")};
  QCommandLineOption StartApp{QStringLiteral("start-app"),
                              QStringLiteral("Start the application after a successful update.")};
  QCommandLineOption DontCheck{QStringLiteral("dont-check-compatibility"),
                               QStringLiteral("Write whatever the device's versions.")};
  QCommandLineOption SkipCurrent{QStringLiteral("skip-current"),
                                 QStringLiteral("Leave devices that already run the image's "
                                                "version.")};
  // Declared as a flag, because the value is optional and the parser knows only options that take
  // a value or do not. The "=any-station" form is taken out of the arguments before parsing.
  QCommandLineOption SkipRecorded{
      QStringLiteral("skip-recorded"),
      QStringLiteral("write, watch: leave devices whose last update recorded by this station "
                     "wrote this image successfully; --skip-recorded=any-station: also by "
                     "another station (the shared server), trusting that serials are unique.")};
  QCommandLineOption Count{QStringLiteral("count"), QStringLiteral("watch: stop after N devices."),
                           QStringLiteral("N")};
  QCommandLineOption HistoryDb{
      QStringLiteral("history-db"),
      QStringLiteral("write, watch, history: the shared history server's connection text "
                     "(without a password) instead of the settings file's; empty: none."),
      QStringLiteral("conninfo")};
  QCommandLineOption Since{QStringLiteral("since"),
                           QStringLiteral("history: updates started on or after DATE "
                                          "(YYYY-MM-DD[THH:MM[:SS]], local time unless it ends "
                                          "in Z or an offset)."),
                           QStringLiteral("DATE")};
  QCommandLineOption Until{QStringLiteral("until"),
                           QStringLiteral("history: updates started before the end of DATE "
                                          "(a date alone: the whole day counts)."),
                           QStringLiteral("DATE")};
  QCommandLineOption Station{QStringLiteral("station"),
                             QStringLiteral("history: a station's name (repeatable)."),
                             QStringLiteral("name")};
  QCommandLineOption Summary{QStringLiteral("summary"),
                             QStringLiteral("history: attempts, successes, failures, yield and "
                                            "median time per group.")};
  QCommandLineOption By{QStringLiteral("by"),
                        QStringLiteral("history --summary: group by day, station or image."),
                        QStringLiteral("group")};
  QCommandLineOption Failed{QStringLiteral("failed"),
                            QStringLiteral("history: failed updates only.")};
  QCommandLineOption Csv{QStringLiteral("csv"),
                         QStringLiteral("history, image list: CSV, also on a terminal.")};
  QCommandLineOption ExpectSha256{
      QStringLiteral("expect-sha256"),
      QStringLiteral("write, watch: the SHA-256 the image file must have (64 hex digits)."),
      QStringLiteral("hex")};
  QCommandLineOption Report{QStringLiteral("report"),
                            QStringLiteral("write, watch: also write the run's JSON lines to FILE "
                                           "(line by line while running, whole at the end)."),
                            QStringLiteral("FILE")};
  QCommandLineOption RequireHistory{
      QStringLiteral("require-history"),
      QStringLiteral("write, watch: refuse to start when the history cannot be written.")};
  QCommandLineOption Note{QStringLiteral("note"),
                          QStringLiteral("image approve: a note kept with the approval."),
                          QStringLiteral("text")};
};

// A report file is the program's own: never reached through a link, never
// a folder.
std::optional<QString> ReportFileProblem(const QString& path) {
  // Nothing is opened or created here. A path where nothing exists yet passes, since the report
  // may be a new file.
  const QFileInfo info(path);
  // Links are tested first, because isDir and isFile look through a link at its target: a link to
  // a folder would otherwise be reported as a folder.
  if (info.isSymLink()) {
    return QStringLiteral("--report: '%1' is a symbolic link; name the file itself").arg(path);
  }
  // The trailing slash catches "out/" even when no such folder exists, which isDir alone would let
  // through.
  if (info.isDir() || path.endsWith(QLatin1Char('/'))) {
    return QStringLiteral("--report: '%1' is a folder; name a file").arg(path);
  }
  // What is left at this point and exists, but is not a regular file, is something like a pipe or
  // a device node.
  if (info.exists() && !info.isFile()) {
    return QStringLiteral("--report: '%1' is not a regular file").arg(path);
  }
  return std::nullopt;
}

// A table row that pairs a word of the command line with its enum value. The text is a plain
// literal so that the tables can be constexpr.
template <class T>
struct TName {
  const char* Text;
  T Value;
};

// Read by both RunSummaryAsked and ParseFlashArguments, so a command added here is known to both.
// The lists of commands in the help and in the error texts are separate strings.
constexpr TName<TFlashCommand> CommandNames[] = {
    {"list", TFlashCommand::List},   {"write", TFlashCommand::Write},
    {"watch", TFlashCommand::Watch}, {"history", TFlashCommand::History},
    {"image", TFlashCommand::Image},
};

constexpr TName<TImageAction> ImageActionNames[] = {
    {"approve", TImageAction::Approve},
    {"revoke", TImageAction::Revoke},
    {"list", TImageAction::List},
};

// The value `text` names exactly, if any.
template <class T, std::size_t N>
std::optional<T> Named(const QString& text, const TName<T> (&names)[N]) {
  for (const TName<T>& name : names) {
    // The comparison is case-sensitive and takes no abbreviations: "write" matches, "Write" and
    // "wr" do not. An empty text matches no row.
    if (text == QLatin1String(name.Text)) {
      return name.Value;
    }
  }
  return std::nullopt;
}

// Reads an option's value as an int between `least` and the largest int. On failure the result is
// empty and `error` holds the message; on success `error` is left as it was. When an option is
// given twice, the parser's value() returns the last one.
std::optional<int> NumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                                int least, QString& error) {
  const QString text = parser.value(option);
  bool ok = false;
  // Parsed in 64 bits so that a number too large for an int can be told from text that is no
  // number: 3000000000 parses and gets the second message below, while "ten" gets the first.
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < least) {
    // One fill: the user's text is never scanned for placeholders again.
    error = QStringLiteral("--%1: '%2' is not a whole number of at least %3")
                .arg(option.names().constFirst(), text, QString::number(least));
    return std::nullopt;
  }
  // Without this bound the cast at the end would change the number: 3000000000 does not fit an
  // int, whose largest value is 2147483647.
  if (value > std::numeric_limits<int>::max()) {
    error = QStringLiteral("--%1: '%2' is more than the largest value taken, %3")
                .arg(option.names().constFirst(), text,
                     QString::number(std::numeric_limits<int>::max()));
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Builds the result for every mistake: no options, the text, and status 2. Only `error` goes
// through PrintableText; the prefix and the usage line are added around it afterwards, so their
// own line breaks stay.
TFlashArguments Usage(const QString& error, const QCommandLineParser& parser) {
  static_cast<void>(parser);
  // The mistake on one line (it may quote what was typed, control characters
  // and all), then where the options are told; not the whole help.
  return {std::nullopt,
          QStringLiteral("nxfwflash: ") + PrintableText(error) +
              QStringLiteral("\nUsage: nxfwflash COMMAND [IMAGE] [OPTIONS]; 'nxfwflash --help' "
                             "lists every option.\n"),
          UsageError};
}

}  // namespace

// A date alone: "YYYY-MM-DD" with nothing after it.
bool IsDateAlone(const QString& text) {
  // Meant for text that ParseSinceDate has accepted. The shortest form with a time,
  // "2024-05-01T08:30", has 16 characters, so a length of 10 can then only be a date. It does not
  // check the digits itself.
  return text.trimmed().size() == 10;
}

// Normalises, checks the shape, then lets Qt check the calendar. Both steps are needed: the shape
// keeps out other ISO 8601 forms that Qt may read, and Qt refuses what only looks right, such as
// "2024-13-01".
std::optional<QDateTime> ParseSinceDate(const QString& text) {
  QString iso = text.trimmed();
  // Position 10 is the one just after "YYYY-MM-DD". "2024-05-01 08:30" becomes "2024-05-01T08:30";
  // a blank elsewhere stays and fails the pattern.
  if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) {
    iso[10] = QLatin1Char('T');
  }
  // A date alone, or a date with a time; nothing else that ISO 8601 allows.
  static const QRegularExpression shape(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}(:\\d{2})?(Z|[+-]\\d{2}:\\d{2})?)?$"));
  if (!shape.match(iso).hasMatch()) {
    return std::nullopt;
  }
  // Text without "Z" or an offset is read as local time, and a date alone as the start of that
  // day.
  QDateTime since = QDateTime::fromString(iso, Qt::ISODate);
  if (!since.isValid()) {
    return std::nullopt;
  }
  return since;
}

// The result is an exclusive end, as "started before" in TFlashOptions needs.
std::optional<QDateTime> ParseUntilDate(const QString& text) {
  std::optional<QDateTime> until = ParseSinceDate(text);
  if (until && IsDateAlone(text)) {
    // "2024-05-01" becomes the start of 2024-05-02, so an update started at 23:59:59 on the first
    // still counts. addDays moves the calendar date instead of adding 24 hours, which matters on
    // days when the clocks change. "2024-05-01T08:30" is left as it is.
    until = until->addDays(1);
  }
  return until;
}

// Works without the parser, since its answer is needed most when parsing fails: "nxfwflash write
// --json --bogus" gives true here although ParseFlashArguments returns a usage error.
bool RunSummaryAsked(const QStringList& arguments) {
  bool json = false;
  QString command;
  // Index 0 is the program name. A bare "--" ends the options, so a "--json" after it is an
  // operand and does not count.
  for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
    if (arguments[i] == QLatin1String("--json")) {
      json = true;
    } else if (command.isNull() && !arguments[i].startsWith(QLatin1Char('-'))) {
      command = arguments[i];
    }
  }
  // Without a command the text is null, matches no name, and the result is false.
  const auto named = Named<TFlashCommand>(command, CommandNames);
  return json && named &&
         (*named == TFlashCommand::List || *named == TFlashCommand::Write ||
          *named == TFlashCommand::Watch);
}

// The order of the steps matters: help and version come before a command is demanded, and the
// command is known before operands and options are judged by it. The result holds either Options
// with status 0, or a Text with the status to exit with.
TFlashArguments ParseFlashArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(Description));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("command"),
                               QStringLiteral("list, write, watch, history or image"));
  parser.addPositionalArgument(QStringLiteral("image"),
                               QStringLiteral("write, watch: the image file (*.eraw)"),
                               QStringLiteral("[image]"));
  // Must be registered before parse: an option missing from this list is unknown to the parser and
  // makes the command line fail.
  const TParserOptions o;
  parser.addOptions({o.Json,      o.Language,    o.Log,          o.Serial,  o.Port,
                     o.All,       o.Wait,        o.Timeout,      o.Switch,  o.StartApp,
                     o.DontCheck, o.SkipCurrent, o.SkipRecorded, o.Count,   o.HistoryDb,
                     o.Since,     o.Until,       o.Station,      o.Summary, o.By,
                     o.Failed,    o.Csv,         o.ExpectSha256, o.Report,  o.RequireHistory,
                     o.Note});

  // The option's one value, which the parser has no form for: an option with
  // a value of its own choice.
  QStringList given = arguments;
  bool anyStation = false;
  const QString anyStationForm =
      QStringLiteral("--") + o.SkipRecorded.names().constFirst() + QLatin1Char('=');
  // Looks only at whole arguments before a bare "--" that start with "--skip-recorded=". The flag
  // without a value does not match and goes to the parser untouched.
  for (qsizetype i = 1; i < given.size() && given[i] != QLatin1String("--"); ++i) {
    if (given[i].startsWith(anyStationForm)) {
      const QString value = given[i].mid(anyStationForm.size());
      // Any other value is refused, the empty one of "--skip-recorded=" included, so a misspelt
      // value cannot fall back to the narrower check of this station's records.
      if (value != QLatin1String("any-station")) {
        return Usage(
            QStringLiteral("--skip-recorded: 'any-station' or no value, not '%1'").arg(value),
            parser);
      }
      anyStation = true;
      // Dropping the final "=" leaves "--skip-recorded", which the parser accepts as a flag.
      // SkipRecorded is therefore set for both forms, and `anyStation` only widens it.
      given[i] = anyStationForm.chopped(1);
    }
  }
  // parse() reports a mistake through its result, where process() would print and end the program
  // itself; the caller keeps control of output and exit status.
  if (!parser.parse(given)) {
    return Usage(parser.errorText(), parser);
  }
  // --help-all too, which the toolkit adds beside --help: a program without a
  // window has no options of the toolkit's to add to the help.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    return {std::nullopt, parser.helpText(), 0};
  }
  if (parser.isSet(version)) {
    return {std::nullopt,
            QCoreApplication::applicationName() + QLatin1Char(' ') +
                QCoreApplication::applicationVersion() + QLatin1Char('\n'),
            0};
  }
  // Element 0 is the command. What follows depends on it: an action and its operand for `image`,
  // at most one image file for write and watch, nothing for list and history.
  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) {
    return Usage(QStringLiteral("a command is needed: list, write, watch, history or image"),
                 parser);
  }
  TFlashOptions options;
  const QString command = positional.constFirst();
  if (const auto named = Named<TFlashCommand>(command, CommandNames)) {
    options.Command = *named;
  } else {
    return Usage(QStringLiteral("unknown command '%1'").arg(command), parser);
  }
  const bool takesImage =
      options.Command == TFlashCommand::Write || options.Command == TFlashCommand::Watch;
  const bool images = options.Command == TFlashCommand::Image;
  if (images) {
    // `image` alone leaves the action null, which names nothing and leads to the same message as a
    // wrong action.
    const QString action = positional.size() > 1 ? positional.at(1) : QString();
    if (const auto named = Named<TImageAction>(action, ImageActionNames)) {
      options.ImageAction = *named;
    } else {
      return Usage(QStringLiteral("image: approve FILE, revoke SHA256 or list"), parser);
    }
    // The count includes the command and the action: "image list" is 2, "image approve FILE" is 3.
    // Too many operands name the first extra one, at index `wanted`. Too few can only happen to
    // approve and revoke, since a recognised action already means 2.
    const int wanted = options.ImageAction == TImageAction::List ? 2 : 3;
    if (positional.size() != wanted) {
      return Usage(positional.size() > wanted
                       ? QStringLiteral("unexpected argument '%1'").arg(positional.at(wanted))
                       : QStringLiteral("image %1: which %2?")
                             .arg(action, options.ImageAction == TImageAction::Approve
                                              ? QStringLiteral("file")
                                              : QStringLiteral("SHA-256")),
                   parser);
    }
    if (options.ImageAction == TImageAction::Approve) {
      options.ImageTarget = positional.at(2);
    } else if (options.ImageAction == TImageAction::Revoke) {
      // The target is kept in the form ParseSha256 returns, not as typed, so that the hash has a
      // single spelling from here on.
      const std::optional<QString> sha = ParseSha256(positional.at(2));
      if (!sha) {
        return Usage(QStringLiteral("image revoke: '%1' is not a SHA-256 (64 hexadecimal digits)")
                         .arg(positional.at(2)),
                     parser);
      }
      options.ImageTarget = *sha;
    }
  } else {
    // With write, a second operand is the image and a third is a mistake; with list or history the
    // second already is. `write a b` therefore complains about "b", and `list a` about "a".
    const int imageArguments = takesImage ? 1 : 0;
    if (positional.size() > 1 + imageArguments) {
      return Usage(
          QStringLiteral("unexpected argument '%1'").arg(positional.at(1 + imageArguments)),
          parser);
    }
    // Only write and watch can get here with two operands. With one, Image stays empty, which
    // means the carried image.
    if (positional.size() == 2) {
      options.Image = positional.at(1);
    }
  }

  options.Json = parser.isSet(o.Json);
  options.Log = parser.isSet(o.Log);
  if (parser.isSet(o.Language)) {
    // The name is compared in lower case, so "Russian" works too; the error message quotes it as
    // typed.
    const QString name = parser.value(o.Language).toLower();
    if (name == QLatin1String("russian")) {
      options.Language = 0;
    } else if (name == QLatin1String("english")) {
      options.Language = 1;
    } else {
      return Usage(QStringLiteral("--language: 'english' or 'russian', not '%1'")
                       .arg(parser.value(o.Language)),
                   parser);
    }
  }
  QString error;
  // An option not given leaves its default in `into` and counts as success. The calls below are
  // joined by ||, so they stop at the first failure and `error` describes that one.
  const auto number = [&](const QCommandLineOption& option, int least, int& into) {
    if (!parser.isSet(option)) {
      return true;
    }
    const std::optional<int> value = NumberOption(parser, option, least, error);
    if (value) {
      into = *value;
    }
    return value.has_value();
  };
  // Waiting for or counting 0 devices is refused, because 0 in Wait and Count stands for "not
  // asked". A timeout of 0 is a value of its own and is accepted.
  if (!number(o.Wait, 1, options.Wait) || !number(o.Timeout, 0, options.TimeoutSeconds) ||
      !number(o.Count, 1, options.Count)) {
    return Usage(error, parser);
  }
  // Repeated options collect all their values in the order given; without any, the lists stay
  // empty.
  options.Serials = parser.values(o.Serial);
  options.Ports = parser.values(o.Port);
  options.All = parser.isSet(o.All);
  options.Switch = parser.isSet(o.Switch);
  options.StartApplication = parser.isSet(o.StartApp);
  options.DontCheckCompatibility = parser.isSet(o.DontCheck);
  options.SkipCurrent = parser.isSet(o.SkipCurrent);
  options.SkipRecorded = parser.isSet(o.SkipRecorded);
  options.SkipRecordedAnyStation = anyStation;
  // isSet is asked because an empty value has a meaning: --history-db with an empty text chooses
  // no server, while leaving the option out keeps the settings file's.
  if (parser.isSet(o.HistoryDb)) {
    options.HistoryDb = parser.value(o.HistoryDb);
  }
  if (parser.isSet(o.Since)) {
    options.Since = ParseSinceDate(parser.value(o.Since));
    if (!options.Since) {
      return Usage(QStringLiteral("--since: '%1' is not a date (YYYY-MM-DD) or a date and time "
                                  "(YYYY-MM-DDTHH:MM[:SS])")
                       .arg(parser.value(o.Since)),
                   parser);
    }
  }
  if (parser.isSet(o.Until)) {
    options.Until = ParseUntilDate(parser.value(o.Until));
    if (!options.Until) {
      return Usage(QStringLiteral("--until: '%1' is not a date (YYYY-MM-DD) or a date and time "
                                  "(YYYY-MM-DDTHH:MM[:SS])")
                       .arg(parser.value(o.Until)),
                   parser);
    }
  }
  options.Stations = parser.values(o.Station);
  options.FailedOnly = parser.isSet(o.Failed);
  options.Csv = parser.isSet(o.Csv);
  if (parser.isSet(o.ExpectSha256)) {
    const std::optional<QString> sha = ParseSha256(parser.value(o.ExpectSha256));
    if (!sha) {
      return Usage(QStringLiteral("--expect-sha256: '%1' is not a SHA-256 (64 hexadecimal digits)")
                       .arg(parser.value(o.ExpectSha256)),
                   parser);
    }
    options.ExpectSha256 = *sha;
  }
  if (parser.isSet(o.Report)) {
    options.ReportFile = parser.value(o.Report);
    // An empty ReportFile means no report was asked for, so accepting an empty name would drop the
    // report without a word.
    if (options.ReportFile.isEmpty()) {
      return Usage(QStringLiteral("--report: a file name is needed"), parser);
    }
    if (const std::optional<QString> problem = ReportFileProblem(options.ReportFile)) {
      return Usage(*problem, parser);
    }
  }
  options.RequireHistory = parser.isSet(o.RequireHistory);
  options.Note = parser.value(o.Note);
  options.Summary = parser.isSet(o.Summary);
  if (parser.isSet(o.By)) {
    // TSummaryBy::All has no name here: it is what --summary without --by gives.
    static constexpr std::pair<const char*, TSummaryBy> Groups[] = {
        {"day", TSummaryBy::Day}, {"station", TSummaryBy::Station}, {"image", TSummaryBy::Image}};
    const QString by = parser.value(o.By);
    const auto group = std::find_if(std::begin(Groups), std::end(Groups),
                                    [&by](const auto& g) { return by == QLatin1String(g.first); });
    if (group == std::end(Groups)) {
      return Usage(QStringLiteral("--by: day, station or image, not '%1'").arg(by), parser);
    }
    // Relies on options.Summary having been set just above. This comes before the check of the
    // command, so `write --by day` gets this message, while `write --summary --by day` passes here
    // and is refused below.
    if (!options.Summary) {
      return Usage(QStringLiteral("history: --by belongs to --summary"), parser);
    }
    options.SummaryBy = group->second;
  }

  // Options that belong to another command are mistakes, not silently ignored.
  const TFlashCommand c = options.Command;
  const bool writes = takesImage;
  const bool history = c == TFlashCommand::History;
  const bool writeOnly = options.All || parser.isSet(o.Wait) || options.Switch;
  // The timeout is tested with isSet because its value cannot tell: "--timeout 60" equals the
  // default, yet must be refused for `list`.
  const bool writing = options.StartApplication || options.DontCheckCompatibility ||
                       options.SkipCurrent || options.SkipRecorded || !options.Ports.isEmpty() ||
                       parser.isSet(o.Timeout);
  const bool historyOnly = options.Since || options.Until || !options.Stations.isEmpty() ||
                           options.FailedOnly || options.Summary;
  // The commands that print a table of records; only these take --csv, and for `image` only `list`
  // takes --json.
  const bool listing = history || (images && options.ImageAction == TImageAction::List);
  const bool writingOnly =
      parser.isSet(o.ExpectSha256) || parser.isSet(o.Report) || options.RequireHistory;
  // One line of the condition may hold several rules, each reading "given, but not with this
  // command". Serials, for example, go with write and history, so `watch --serial A` fails
  // although `watch --port P` passes. --history-db is refused for `list` alone, and --log for
  // history and image.
  if ((c != TFlashCommand::Write && writeOnly) ||
      (!options.Serials.isEmpty() && c != TFlashCommand::Write && !history) ||
      (!writes && writing) || (c != TFlashCommand::Watch && parser.isSet(o.Count)) ||
      (!history && historyOnly) || (options.Csv && !listing) ||
      (options.Json && images && !listing) ||
      (!writes && !history && !images && options.HistoryDb) ||
      ((history || images) && options.Log) || (!writes && writingOnly) ||
      (parser.isSet(o.Note) && !(images && options.ImageAction == TImageAction::Approve))) {
    return Usage(QStringLiteral("an option given does not belong to '%1'").arg(command), parser);
  }
  // Reached only for commands that take both formats; `write --csv --json` has already failed
  // above.
  if (options.Csv && options.Json) {
    return Usage(QStringLiteral("%1: --csv or --json, not both").arg(command), parser);
  }
  const bool named = !options.Serials.isEmpty() || !options.Ports.isEmpty();
  // Equality catches both mistakes at once: neither given (false and false) and both given (true
  // and true). `write --serial A` gives true and false and passes. Writing to every device thus
  // has to be asked for with --all.
  if (options.Command == TFlashCommand::Write && named == options.All) {
    return Usage(
        QStringLiteral("write: name the devices with --serial or --port, or --all (not both)"),
        parser);
  }
  return {options, {}, 0};
}
