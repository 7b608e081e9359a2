// SPDX-License-Identifier: Apache-2.0
// nxfwflash: the loader without a window, for production lines and remote
// stations. Same devices, same rules, same settings and log files as the
// window; one copy of either holds the devices at a time.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "BuildVersion.h"

#include "cli/FlashMessages.h"
#include "cli/FlashOptions.h"
#include "cli/FlashSession.h"
#include "cli/HistoryCommand.h"
#include "cli/ImageCommand.h"
#include "cli/ReportFile.h"
#include "core/AppPaths.h"
#include "core/IniFile.h"
#include "core/PrintableText.h"
#include "core/RuntimeFolder.h"
#include "core/SessionServer.h"
#include "core/SingleInstance.h"
#include "core/SystemLanguage.h"
#include "core/TerminationSignals.h"
#include "core/UdevMonitor.h"
#include "history/ApprovalFetch.h"
#include "history/HistoryOptions.h"
#include "history/HistoryProbe.h"
#include "history/ImagePolicy.h"
#include "history/UpdateHistory.h"
#include "link/DriverApi.h"
#include "link/DriverChecks.h"
#include "link/LinkStartup.h"

namespace {

constexpr int SingleInstanceWaitMs = 500;

int LanguageOf(const TFlashOptions& options, const TAppPaths& paths) {
  if (options.Language) {
    return *options.Language;
  }
  // The settings file's language, else (no file, no name or an unknown one)
  // the system's.
  const TIniFile settings(paths.SettingsFile);
  return LanguageFromSetting(
      settings.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"), QString()),
      SystemDefaultUiLanguage());
}

// The history the window keeps, or the server named on the command line.
THistoryOptions HistoryOptionsOf(const TFlashOptions& options, const TAppPaths& paths) {
  THistoryOptions history = ReadHistoryOptions(paths);
  if (options.HistoryDb) {
    history.ServerText = *options.HistoryDb;
  }
  return history;
}

// The settings' [IMAGES] section, with --expect-sha256 before its pin.
TImagePolicy ImagePolicyOf(const TFlashOptions& options, const TAppPaths& paths) {
  TImagePolicy policy = ReadImagePolicy(paths);
  if (!options.ExpectSha256.isEmpty()) {
    policy.ExpectSha256 = options.ExpectSha256;
    policy.ExpectInvalid.clear();
  }
  return policy;
}

int Run(const TFlashOptions& options, QTextStream& out, QTextStream& err, TReportFile* reportFile) {
  // The window's folders: the settings it keeps and the log file it writes.
  QCoreApplication::setApplicationName(QStringLiteral("nxfwloader"));
  const TAppPaths paths = ResolveAppPaths();
  QCoreApplication::setApplicationName(QStringLiteral("nxfwflash"));
  FillMessageCatalogue();
  CurrentLanguage = LanguageOf(options, paths);
  // Reading the history needs neither the devices nor their drivers.
  if (options.Command == TFlashCommand::History) {
    return RunHistory(options, HistoryOptionsOf(options, paths), out, err);
  }
  if (options.Command == TFlashCommand::Image) {
    return RunImage(options, HistoryOptionsOf(options, paths), out, err);
  }
  const THistoryOptions historyOptions = HistoryOptionsOf(options, paths);
  if (options.RequireHistory) {
    QString problem;
    if (!HistoryWritable(historyOptions, problem)) {
      err << "nxfwflash: "
          << PrintableText(
                 QString::fromStdString(FormatMessage(msgHistoryRequired, problem.toStdString())))
          << '\n';
      return ExitHistoryRequired;
    }
  }
  if (reportFile != nullptr) {
    QString problem;
    if (!reportFile->Open(problem)) {
      err << "nxfwflash: --report: " << PrintableText(problem) << '\n';
      return ExitUsage;
    }
  }

  TSingleInstance instance;
  if (!instance.Acquire(SingleInstanceWaitMs) && instance.Error() != QLockFile::LockFailedError) {
    err << "nxfwflash: "
        << PrintableText(QString::fromStdString(
               FormatMessage(99, FallbackRuntimeFolder(EffectiveUserHome()).toStdString())))
        << '\n';
    return ExitLocked;
  }
  if (!instance.IsHeld()) {
    const QString holder = instance.Holder();
    err << "nxfwflash: the devices are held by another copy of the loader"
        << (holder.isEmpty() ? QString() : QStringLiteral(": ") + PrintableText(holder)) << '\n';
    return ExitLocked;
  }
  const TLinkStartup links = StartDeviceLinks(ReadLinkSettings(paths.SettingsFile));
  const std::vector<std::string> refusedLibraries = TakeDriverLibraryRefusals();
  if (!links.AnyLink) {
    for (const std::string& line : refusedLibraries) {
      err << "nxfwflash: " << PrintableText(QString::fromStdString(line)) << '\n';
    }
    err << "nxfwflash: " << QString::fromUtf8(MessageText(CurrentLanguage, 2)) << '\n';
    for (const std::string& line : TDriverAdvice().LibrariesMissing(DriverLibraryTargetFolder())) {
      err << "nxfwflash: " << PrintableText(QString::fromStdString(line)) << '\n';
    }
    return ExitNothingToDo;
  }

  std::function<void(const QByteArray&)> reportLine;
  if (reportFile != nullptr) {
    reportLine = [reportFile](const QByteArray& line) { reportFile->Line(line); };
  }
  const auto report =
      MakeFlashReport(ChooseReportStyle(options.Json), out, err, std::move(reportLine));
  // Listing writes nothing; the history outlives the session that records in it.
  std::unique_ptr<TUpdateHistory> history;
  if (options.Command != TFlashCommand::List) {
    history = std::make_unique<TUpdateHistory>(historyOptions);
  }
  TFlashSession session(options, *report, options.Log ? paths.LogsFolder : QString());
  if (options.Command != TFlashCommand::List) {
    const TImagePolicy policy = ImagePolicyOf(options, paths);
    TApprovalFetch approvals;
    // Asked before any device is touched; a station that does not require
    // approval does not ask.
    if (policy.RequireApproved) {
      approvals = FetchApprovals(historyOptions);
    }
    for (const auto& [tone, line] : approvals.Lines) {
      session.LogDeviceText(tone, 0, line);
      if (tone != ltError) {
        report->Notice(QString::fromStdString(line));
      }
    }
    session.UseImagePolicy(policy, approvals.Knowledge);
  }
  if (history != nullptr) {
    session.AttachHistory(*history);
    history->Start();
  }
  // Errors are shown; which link serves FTDI devices goes to the log file.
  for (const std::string& line : refusedLibraries) {
    session.LogDeviceText(ltError, 0, line);
  }
  for (const auto& [tone, line] : links.Lines) {
    session.LogDeviceText(tone, 0, line);
  }
  for (const std::string& line : session.DriverAdvice().CheckUnservedFtdiBinding()) {
    report->Note(ltError, {}, QString::fromStdString(line));
  }
  TTerminationSignals termination;
  QObject::connect(&termination, &TTerminationSignals::terminationRequested, &session,
                   &TFlashSession::Interrupt);
  termination.Install();
  // Plug-ins and removals, from the system and from the device emulator.
  TSessionServer changes;
  QObject::connect(&changes, &TSessionServer::devNodesChanged, &session,
                   &TFlashSession::DevicesChanged);
  TUdevMonitor udev;
  QObject::connect(&udev, &TUdevMonitor::devNodesChanged, &session, &TFlashSession::DevicesChanged);
  if (options.Command != TFlashCommand::List) {
    changes.Listen();
    udev.Start();
  }
  switch (options.Command) {
    case TFlashCommand::List:
      return session.RunList();
    case TFlashCommand::Write:
      return session.RunWrite();
    case TFlashCommand::Watch:
      return session.RunWatch();
    case TFlashCommand::History:
    case TFlashCommand::Image:
      break;
  }
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A line is out as soon as it is written, into a pipe or a file as on a
  // terminal: whoever reads it follows the devices as they go.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("nxfwflash"));
  QCoreApplication::setApplicationVersion(QStringLiteral(NXFW_VERSION_LINE));
  QTextStream out(stdout);
  QTextStream err(stderr);
  const TFlashArguments arguments = ParseFlashArguments(QCoreApplication::arguments());
  if (!arguments.Options) {
    (arguments.ExitStatus == 0 ? out : err) << arguments.Text;
    if (arguments.ExitStatus != 0 && RunSummaryAsked(QCoreApplication::arguments())) {
      // Whoever reads the lines learns how the run ended, as from any run.
      TFlashSummary summary;
      summary.ExitStatus = arguments.ExitStatus;
      MakeFlashReport(TReportStyle::Json, out, err)->Summary(summary);
    }
    return arguments.ExitStatus;
  }
  const TFlashOptions& options = *arguments.Options;
  std::unique_ptr<TReportFile> reportFile;
  if (!options.ReportFile.isEmpty()) {
    reportFile = std::make_unique<TReportFile>(options.ReportFile);
  }
  int status = Run(options, out, err, reportFile.get());
  out.flush();
  if (reportFile != nullptr && reportFile->IsOpen()) {
    QString problem;
    if (!reportFile->Finish(problem)) {
      err << "nxfwflash: --report: " << PrintableText(problem) << '\n';
      status = status == ExitSucceeded ? ExitFailed : status;
    }
  }
  err.flush();
  return TUpdateHistory::EndProcess(status);
}
