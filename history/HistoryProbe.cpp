// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryProbe.h"

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

namespace {

// Tries the history's targets in order and stops at the first that fails: the local file is opened
// and test-written, the server text is parsed, and an address found in it is connected to. A
// failure leaves one line in error; success leaves error untouched.
QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace

bool HistoryWritable(const THistoryOptions& options, QString& error) {
  QString problem;
  auto local =
      THistoryDatabase::OpenFile(options.File, THistoryDatabase::TAccess::ReadWrite, problem);
  // Named with the problem's own words, and nothing of what becomes of the
  // records: refused, the run makes none.
  if (local == nullptr || !local->ProbeWrite(problem)) {
    error = QLatin1Char('"') + options.File + QStringLiteral("\": ") + OneLine(problem);
    return false;
  }
  const TParsedServerAddress server = ParseServerAddress(options.ServerText);
  if (const auto line = ServerAddressProblemLine(server, options.File)) {
    error = Text(*line);
    return false;
  }
  // Without an Address and without a problem line no server is tried, and the local file alone
  // decides.
  if (server.Address &&
      THistoryDatabase::OpenServer(*server.Address, options.ApplicationName, problem) == nullptr) {
    error = server.Address->Display() + QStringLiteral(": ") + OneLine(problem);
    return false;
  }
  return true;
}
