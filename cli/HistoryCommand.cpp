#include "cli/HistoryCommand.h"

#include <unistd.h>

#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <algorithm>

#include "cli/HistoryOutput.h"
#include "core/PrintableText.h"
#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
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
  filter.Since = options.Since;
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

// This station's records; none while no update was ever recorded. A file
// that cannot be written is still read.
bool ReadLocal(const QString& file, const THistoryFilter& filter,
               std::vector<TUpdateRecord>& records, QString& error) {
  if (!QFileInfo::exists(file)) {
    return true;
  }
  auto history = THistoryDatabase::OpenFileForReading(file, error);
  return history != nullptr && history->Select(filter, records, error);
}

bool ReadServer(const TServerAddress& address, const QString& applicationName,
                const THistoryFilter& filter, std::vector<TUpdateRecord>& records, QString& error) {
  auto server = THistoryDatabase::OpenServer(address, applicationName, error);
  return server != nullptr && server->Select(filter, records, error);
}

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

  std::vector<TUpdateRecord> local;
  QString error;
  if (!ReadLocal(history.File, filter, local, error)) {
    complain(Text(FormatMessage(85, history.File.toStdString(), error.toStdString())));
    local.clear();
  }

  const TParsedServerAddress server = ParseServerAddress(history.ServerText);
  if (server.Problem == TServerAddressProblem::Password) {
    complain(Text(FormatMessage(88, history.File.toStdString())));
  } else if (server.Problem == TServerAddressProblem::Malformed) {
    complain(Text(FormatMessage(89, server.Detail.toStdString(), history.File.toStdString())));
  }
  std::vector<TUpdateRecord> records;
  if (server.Address) {
    if (!ReadServer(*server.Address, history.ApplicationName, filter, records, error)) {
      complain(Text(FormatMessage(86, server.Address->Display().toStdString(), error.toStdString(),
                                  history.File.toStdString())));
      records.clear();
    }
  }
  // This station's records that wait to be sent, and all of them when there
  // is no server: each record once, by its id.
  QSet<QString> shown;
  for (const TUpdateRecord& record : records) {
    shown.insert(record.Id);
  }
  for (TUpdateRecord& record : local) {
    if (!shown.contains(record.Id)) {
      shown.insert(record.Id);
      records.push_back(std::move(record));
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return HistoryTimeText(a.StartedAt) < HistoryTimeText(b.StartedAt);
  });
  WriteHistory(records, StyleOf(options), out);
  return status;
}
