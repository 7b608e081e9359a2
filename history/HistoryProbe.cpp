#include "history/HistoryProbe.h"

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

namespace {

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace

bool HistoryWritable(const THistoryOptions& options, QString& error) {
  const std::string file = options.File.toStdString();
  QString problem;
  auto local =
      THistoryDatabase::OpenFile(options.File, THistoryDatabase::TAccess::ReadWrite, problem);
  if (local == nullptr || !local->ProbeWrite(problem)) {
    error = Text(FormatMessage(85, file, OneLine(problem).toStdString()));
    return false;
  }
  const TParsedServerAddress server = ParseServerAddress(options.ServerText);
  if (const auto line = ServerAddressProblemLine(server, options.File)) {
    error = Text(*line);
    return false;
  }
  if (server.Address &&
      THistoryDatabase::OpenServer(*server.Address, options.ApplicationName, problem) == nullptr) {
    error = Text(ServerLostLine(*server.Address, problem, options.File));
    return false;
  }
  return true;
}
