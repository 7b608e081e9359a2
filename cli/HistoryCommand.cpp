// SPDX-License-Identifier: Apache-2.0
#include "cli/HistoryCommand.h"

#include <unistd.h>

#include <QFileInfo>
#include <QTextStream>
#include <memory>

#include "cli/HistoryOutput.h"
#include "cli/HistorySummary.h"
#include "core/PrintableText.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryGroups.h"
#include "history/MergedRows.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

namespace {

constexpr int ExitShown = 0;
constexpr int ExitUnreadable = 1;

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

THistoryFilter FilterOf(const TFlashOptions& options) {
  THistoryFilter filter;
  filter.Serials = options.Serials;
  filter.Stations = options.Stations;
  filter.Since = options.Since;
  filter.Before = options.Until;
  filter.Outcome = options.FailedOnly ? THistoryOutcome::Failed : THistoryOutcome::Any;
  return filter;
}

THistoryStyle StyleOf(const TFlashOptions& options) {
  if (options.Json) {
    return THistoryStyle::Json;
  }
  if (options.Csv || ::isatty(STDOUT_FILENO) == 0) {
    return THistoryStyle::Csv;
  }
  return THistoryStyle::Table;
}

THistoryGrouping GroupingOf(TSummaryBy by) {
  switch (by) {
    case TSummaryBy::Day:
      return THistoryGrouping::Day;
    case TSummaryBy::Station:
      return THistoryGrouping::Station;
    case TSummaryBy::Image:
      return THistoryGrouping::Image;
    case TSummaryBy::All:
      break;
  }
  return THistoryGrouping::All;
}

// Where the records come from: the two databases and their listings, the
// listings ending before their connections.
struct TSources {
  std::unique_ptr<THistoryDatabase> Local;
  std::unique_ptr<THistoryDatabase> Server;
  std::unique_ptr<THistoryRows> LocalRows;
  std::unique_ptr<THistoryRows> ServerRows;

  ~TSources() {
    LocalRows.reset();
    ServerRows.reset();
  }
};

}  // namespace

int RunHistory(const TFlashOptions& options, const THistoryOptions& history, QTextStream& out,
               QTextStream& err) {
  const THistoryFilter filter = FilterOf(options);
  int status = ExitShown;
  const auto complain = [&err, &status](const QString& text) {
    // File names and the database's own words may hold anything.
    err << "nxfwflash: " << PrintableText(text) << '\n';
    err.flush();
    status = ExitUnreadable;
  };
  const auto fileProblem = [&](const QString& error) {
    complain(Text(FormatMessage(85, history.File.toStdString(), error.toStdString())));
  };

  TSources sources;
  QString error;
  if (QFileInfo::exists(history.File)) {
    // A file that cannot be written is still read.
    sources.Local = THistoryDatabase::OpenFileForReading(history.File, error);
    if (sources.Local == nullptr) {
      fileProblem(error);
    }
  }

  const TParsedServerAddress server = ParseServerAddress(history.ServerText);
  if (const auto line = ServerAddressProblemLine(server, history.File)) {
    complain(Text(*line));
  }
  const auto serverProblem = [&](const QString& error) {
    complain(Text(FormatMessage(86, server.Address->Display().toStdString(), error.toStdString(),
                                history.File.toStdString())));
  };
  if (server.Address) {
    error.clear();
    sources.Server = THistoryDatabase::OpenServer(*server.Address, history.ApplicationName, error);
    if (sources.Server != nullptr) {
      // A listing read at the pace of its reader (a pager, say) may take
      // longer than one statement is otherwise allowed.
      sources.Server->LiftStatementTimeout(error);
    }
    if (sources.Server == nullptr) {
      serverProblem(error);
    }
  }

  // One database alone totals its own records; the file and a server
  // together hold copies of the same records, which only the merged listing
  // counts once.
  if (options.Summary && (sources.Local == nullptr) != (sources.Server == nullptr)) {
    THistoryDatabase& database = sources.Local != nullptr ? *sources.Local : *sources.Server;
    std::vector<THistoryGroupTotals> groups;
    error.clear();
    if (!GroupHistory(database.Connection(), filter, GroupingOf(options.SummaryBy), groups,
                      error)) {
      if (sources.Local != nullptr) {
        fileProblem(error);
      } else {
        serverProblem(error);
      }
      groups.clear();  // totals cut short would mislead
    }
    THistorySummary summary(options.SummaryBy);
    for (THistoryGroupTotals& group : groups) {
      summary.AddGroup(std::move(group));
    }
    summary.Write(StyleOf(options), out);
    return status;
  }

  if (sources.Local != nullptr) {
    sources.LocalRows = sources.Local->Rows(filter, error);
    if (sources.LocalRows == nullptr) {
      fileProblem(error);
    }
  }
  if (sources.Server != nullptr) {
    error.clear();
    sources.Server->StreamListingsInOrder(error);
    sources.ServerRows = sources.Server->Rows(filter, error);
    if (sources.ServerRows == nullptr) {
      serverProblem(error);
    }
  }

  // The server's records, and this station's own that wait to be sent (all
  // of them when there is no server): each record once, by its id, oldest
  // first, shown as they are read.
  TMergedRows rows(sources.ServerRows.get(), sources.LocalRows.get());
  TUpdateRecord record;
  if (options.Summary) {
    THistorySummary summary(options.SummaryBy);
    while (rows.Next(record)) {
      summary.Add(record);
    }
    summary.Write(StyleOf(options), out);
  } else {
    THistoryListing listing(StyleOf(options), out);
    while (rows.Next(record)) {
      listing.Add(record);
    }
    listing.Finish();
  }
  // A listing that broke off: what came before it is shown.
  if (sources.LocalRows != nullptr && !sources.LocalRows->Error().isEmpty()) {
    fileProblem(sources.LocalRows->Error());
  }
  if (sources.ServerRows != nullptr && !sources.ServerRows->Error().isEmpty()) {
    serverProblem(sources.ServerRows->Error());
  }
  return status;
}
