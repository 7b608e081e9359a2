// SPDX-License-Identifier: Apache-2.0
#include "history/ServerProblemText.h"

#include <algorithm>
#include <iterator>

#include <pwd.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>

#include "history/ServerAddress.h"
#include "messages/Language.h"

namespace {

constexpr int MsgServerUnreachable = 86;

// The client library's words when the server asks for a password and it has
// none for this user and database (no line of the password file matches).
constexpr const char* NoPasswordSupplied = "no password supplied";
// How the client library marks a text the server sent.
constexpr const char* ServerSaid[] = {"FATAL:", "ERROR:"};
// What the client library and the server say of a connection that went away
// (the server shutting down, or the program's own deadline on a call): the
// server is not reached, whatever else it said on the way.
constexpr const char* ConnectionGone[] = {
    "terminating connection", "closed the connection unexpectedly",
    "connection has been closed unexpectedly", "no connection to the server"};

QString ParameterOf(const TServerAddress& address, const char* key) {
  for (const auto& [name, value] : address.Parameters) {
    if (name == QLatin1String(key)) {
      return value;
    }
  }
  return {};
}

QString LoginName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr) {
    return QString::fromLocal8Bit(entry->pw_name);
  }
  return {};
}

// The user and database the client library logs in with: the text's, the
// environment's, else the login name (for both).
QString UserOf(const TServerAddress& address) {
  QString user = ParameterOf(address, "user");
  if (user.isEmpty()) {
    user = qEnvironmentVariable("PGUSER");
  }
  return user.isEmpty() ? LoginName() : user;
}

QString DatabaseOf(const TServerAddress& address) {
  QString database = ParameterOf(address, "dbname");
  if (database.isEmpty()) {
    database = qEnvironmentVariable("PGDATABASE");
  }
  return database.isEmpty() ? UserOf(address) : database;
}

}  // namespace

QString OneLine(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
    if (const QString trimmed = line.trimmed(); !trimmed.isEmpty()) {
      lines << trimmed;
    }
  }
  return lines.join(QStringLiteral("; "));
}

std::optional<std::string> ServerAddressProblemLine(const TParsedServerAddress& server,
                                                    const QString& file) {
  switch (server.Problem) {
    case TServerAddressProblem::None:
      return std::nullopt;
    case TServerAddressProblem::Password:
      return FormatMessage(88, file.toStdString());
    case TServerAddressProblem::Malformed:
      return FormatMessage(89, server.Detail.toStdString(), file.toStdString());
  }
  return std::nullopt;
}

std::string ServerLostLine(const TServerAddress& address, const QString& error,
                           const QString& file) {
  const std::string server = address.Display().toStdString();
  const std::string said = OneLine(error).toStdString();
  if (error.contains(QLatin1String(NoPasswordSupplied))) {
    return FormatMessage(MsgServerPasswordMissing, server, UserOf(address).toStdString(),
                         DatabaseOf(address).toStdString(), file.toStdString());
  }
  const auto says = [&error](const auto& marks) {
    return std::any_of(std::begin(marks), std::end(marks),
                       [&error](const char* mark) { return error.contains(QLatin1String(mark)); });
  };
  if (!says(ConnectionGone) && says(ServerSaid)) {
    return FormatMessage(MsgServerRefuses, server, said, file.toStdString());
  }
  return FormatMessage(MsgServerUnreachable, server, said, file.toStdString());
}

std::optional<std::string> ServerIdentityLine(const TServerAddress& address) {
  const TTlsMode tls = address.Tls();
  if (tls.Choice == TTlsChoice::LocalSocket || tls.Choice == TTlsChoice::Service ||
      tls.SslMode == QLatin1String("verify-full")) {
    return std::nullopt;
  }
  return FormatMessage(msgServerIdentityUnchecked, address.Display().toStdString(),
                       tls.SslMode.toStdString());
}
