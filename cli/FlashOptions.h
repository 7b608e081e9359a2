// SPDX-License-Identifier: Apache-2.0
// The command line of nxfwflash: a command (list, write, watch, history)
// with its options, read with the toolkit's own parser.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

enum class TFlashCommand { List, Write, Watch, History, Image };

// What `image` does with the approved images on the shared history server.
enum class TImageAction { Approve, Revoke, List };

// history --summary: how the updates are grouped (All: one group).
enum class TSummaryBy { All, Day, Station, Image };

struct TFlashOptions {
  TFlashCommand Command = TFlashCommand::List;
  bool Json = false;
  std::optional<int> Language;  // 0 Russian, 1 English; empty: settings, then system
  bool Log = false;             // also append to the daily log file
  QString Image;                // empty: the carried image
  QStringList Serials;          // write: the devices chosen; history: the devices shown
  QStringList Ports;            // write, watch: the devices chosen by their USB port
  bool All = false;             // write: every device present
  int Wait = 0;                 // write: wait until this many devices are present
  int TimeoutSeconds = 60;      // how long --wait and --switch wait
  bool Switch = false;          // send firmware-mode devices to their bootloader
  bool StartApplication = false;
  bool DontCheckCompatibility = false;
  bool SkipCurrent = false;  // leave devices that already run the image's version
  // Leave devices whose last update recorded by this station wrote this
  // image (its SHA-256) successfully, and runs its version.
  bool SkipRecorded = false;
  // --skip-recorded=any-station: records of other stations too (the shared
  // server's), which prove the device only where serials are unique.
  bool SkipRecordedAnyStation = false;
  int Count = 0;  // watch: stop after this many devices (0: until interrupted)
  // write, watch, history: a shared history server's connection text instead
  // of the settings file's; empty: none.
  std::optional<QString> HistoryDb;
  std::optional<QDateTime> Since;  // history: updates started at or after
  std::optional<QDateTime> Until;  // history: updates started before
  QStringList Stations;            // history: the stations shown
  bool FailedOnly = false;         // history: failed updates only
  bool Csv = false;                // history, image list: CSV
  bool Summary = false;            // history: totals per group instead of the updates
  TSummaryBy SummaryBy = TSummaryBy::All;
  // write, watch: the SHA-256 the image must have, lowercase hex; empty: the
  // settings file's, if any.
  QString ExpectSha256;
  QString ReportFile;           // write, watch: where the run's JSON lines go; empty: nowhere
  bool RequireHistory = false;  // write, watch: refuse to start without a history
  TImageAction ImageAction = TImageAction::List;
  QString ImageTarget;  // image approve: the file; image revoke: the SHA-256 (lowercase)
  QString Note;         // image approve: why, for people
};

// A --since value: "YYYY-MM-DD" (local midnight), or a date and time
// "YYYY-MM-DDTHH:MM[:SS]" (also with a blank for the T), local unless it
// ends in "Z" or an offset such as "+03:00". Empty when it is not one.
std::optional<QDateTime> ParseSinceDate(const QString& text);
// An --until value, in the same forms: the end of the day for a date alone
// (the whole day counts), the time itself otherwise.
std::optional<QDateTime> ParseUntilDate(const QString& text);

// What the command line asks for: options to run, or a text to print and an
// exit status (help and version: 0 on standard output; errors: 2 on
// standard error).
struct TFlashArguments {
  std::optional<TFlashOptions> Options;
  QString Text;
  int ExitStatus = 0;
};

// Whether the command line asks for a run (list, write, watch) with JSON
// output, read before it is parsed: a command line with a mistake gets the
// run's summary line then too.
bool RunSummaryAsked(const QStringList& arguments);
// `arguments` with the program name first, as QCoreApplication gives them.
TFlashArguments ParseFlashArguments(const QStringList& arguments);
