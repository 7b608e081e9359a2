#include "history/ServerAddress.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <cctype>

namespace {

using TPairs = std::vector<std::pair<QString, QString>>;

// Keys whose values are secrets.
constexpr std::array<const char*, 3> SecretKeys{"password", "sslpassword", "oauth_client_secret"};

// Every connection parameter of the PostgreSQL client library (libpq 9.6 to
// 18). A key outside it is a mistake, perhaps a mistyped "password": the text
// is refused, and the key's value is never repeated.
constexpr std::array<const char*, 53> ClientKeys{
    "application_name",
    "authtype",
    "channel_binding",
    "client_encoding",
    "connect_timeout",
    "dbname",
    "fallback_application_name",
    "gssdelegation",
    "gssencmode",
    "gsslib",
    "host",
    "hostaddr",
    "keepalives",
    "keepalives_count",
    "keepalives_idle",
    "keepalives_interval",
    "krbsrvname",
    "load_balance_hosts",
    "max_protocol_version",
    "min_protocol_version",
    "oauth_ca_file",
    "oauth_client_id",
    "oauth_client_secret",
    "oauth_issuer",
    "oauth_scope",
    "options",
    "passfile",
    "password",
    "port",
    "replication",
    "require_auth",
    "requirepeer",
    "requiressl",
    "scram_client_key",
    "scram_server_key",
    "service",
    "ssl_max_protocol_version",
    "ssl_min_protocol_version",
    "sslcert",
    "sslcertmode",
    "sslcompression",
    "sslcrl",
    "sslcrldir",
    "sslkey",
    "sslkeylogfile",
    "sslmode",
    "sslnegotiation",
    "sslpassword",
    "sslrootcert",
    "sslsni",
    "target_session_attrs",
    "tcp_user_timeout",
    "user",
};

// Limits added where the text sets none.
constexpr std::array<std::pair<const char*, const char*>, 5> DefaultLimits{{
    {"connect_timeout", "5"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "5"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "15000"},
}};

struct TParse {
  TPairs Pairs;
  QString Error;  // empty: read
};

bool IsSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r') || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// key = value pairs as the PostgreSQL client reads them: a value is a word
// or a text in single quotes; a backslash takes the next character as it is.
TParse ParsePairs(const QString& text) {
  TParse parse;
  qsizetype i = 0;
  const qsizetype n = text.size();
  // Messages name items by position: a stray word may be a secret.
  for (int item = 1;; ++item) {
    while (i < n && IsSpace(text[i])) {
      ++i;
    }
    if (i >= n) {
      return parse;
    }
    QString key;
    while (i < n && !IsSpace(text[i]) && text[i] != QLatin1Char('=')) {
      key += text[i++];
    }
    while (i < n && IsSpace(text[i])) {
      ++i;
    }
    if (i >= n || text[i] != QLatin1Char('=')) {
      parse.Error = QStringLiteral("item %1 has no \"=\"").arg(item);
      return parse;
    }
    ++i;
    while (i < n && IsSpace(text[i])) {
      ++i;
    }
    QString value;
    if (i < n && text[i] == QLatin1Char('\'')) {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == QLatin1Char('\\') && i + 1 < n) {
          value += text[i + 1];
          i += 2;
        } else if (text[i] == QLatin1Char('\'')) {
          ++i;
          closed = true;
          break;
        } else {
          value += text[i++];
        }
      }
      if (!closed) {
        parse.Error = QStringLiteral("the quoted value of item %1 has no closing quote").arg(item);
        return parse;
      }
    } else {
      while (i < n && !IsSpace(text[i])) {
        if (text[i] == QLatin1Char('\\') && i + 1 < n) {
          ++i;
        }
        value += text[i++];
      }
    }
    if (key.isEmpty()) {
      parse.Error = QStringLiteral("item %1 has no name").arg(item);
      return parse;
    }
    parse.Pairs.emplace_back(key, value);
  }
}

// %XX escapes of a URI part; false for a broken escape.
bool PercentDecode(const QString& part, QString& decoded) {
  const QByteArray utf8 = part.toUtf8();
  QByteArray bytes;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes += utf8[i];
      continue;
    }
    if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
      return false;
    }
    const int byte = utf8.mid(i + 1, 2).toInt(nullptr, 16);
    bytes += static_cast<char>(byte);
    i += 2;
  }
  decoded = QString::fromUtf8(bytes);
  return true;
}

// postgresql://[user[:password]@][host[:port][,...]][/dbname][?key=value&...]
TParse ParseUri(const QString& text, qsizetype prefixLength) {
  TParse parse;
  const QString rest = text.mid(prefixLength);
  const qsizetype queryStart = rest.indexOf(QLatin1Char('?'));
  const QString beforeQuery = queryStart < 0 ? rest : rest.left(queryStart);
  const qsizetype pathStart = beforeQuery.indexOf(QLatin1Char('/'));
  QString netloc = pathStart < 0 ? beforeQuery : beforeQuery.left(pathStart);
  const QString path = pathStart < 0 ? QString() : beforeQuery.mid(pathStart + 1);
  const auto add = [&parse](const QString& key, const QString& encoded) {
    QString value;
    if (!PercentDecode(encoded, value)) {
      parse.Error = QStringLiteral("a %-escape of \"%1\" is broken").arg(key);
      return false;
    }
    parse.Pairs.emplace_back(key, value);
    return true;
  };

  const qsizetype at = netloc.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) {
    const QString userInfo = netloc.left(at);
    netloc = netloc.mid(at + 1);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    const QString user = colon < 0 ? userInfo : userInfo.left(colon);
    if (colon >= 0 && !add(QStringLiteral("password"), userInfo.mid(colon + 1))) {
      return parse;
    }
    if (!user.isEmpty() && !add(QStringLiteral("user"), user)) {
      return parse;
    }
  }
  QStringList hosts;
  QStringList ports;
  bool anyPort = false;
  for (const QString& hostAndPort : netloc.split(QLatin1Char(','))) {
    QString host = hostAndPort;
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
      const qsizetype close = host.indexOf(QLatin1Char(']'));
      if (close < 0) {
        parse.Error = QStringLiteral("an IPv6 address has no closing \"]\"");
        return parse;
      }
      port = host.mid(close + 1);
      host = host.mid(1, close - 1);
      if (!port.isEmpty() && !port.startsWith(QLatin1Char(':'))) {
        parse.Error = QStringLiteral("unexpected text after an IPv6 address");
        return parse;
      }
      port = port.mid(1);
    } else if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0) {
      port = host.mid(colon + 1);
      host = host.left(colon);
    }
    QString decodedHost;
    if (!PercentDecode(host, decodedHost)) {
      parse.Error = QStringLiteral("a %-escape of the host is broken");
      return parse;
    }
    hosts << decodedHost;
    ports << port;
    anyPort = anyPort || !port.isEmpty();
  }
  if (!hosts.join(QString()).isEmpty()) {
    parse.Pairs.emplace_back(QStringLiteral("host"), hosts.join(QLatin1Char(',')));
  }
  if (anyPort) {
    parse.Pairs.emplace_back(QStringLiteral("port"), ports.join(QLatin1Char(',')));
  }
  if (!path.isEmpty() && !add(QStringLiteral("dbname"), path)) {
    return parse;
  }
  if (queryStart >= 0) {
    for (const QString& item : rest.mid(queryStart + 1).split(QLatin1Char('&'))) {
      if (item.isEmpty()) {
        continue;
      }
      const qsizetype equals = item.indexOf(QLatin1Char('='));
      if (equals <= 0) {
        parse.Error = QStringLiteral("a parameter after \"?\" is not key=value");
        return parse;
      }
      QString key;
      if (!PercentDecode(item.left(equals), key) || !add(key, item.mid(equals + 1))) {
        if (parse.Error.isEmpty()) {
          parse.Error = QStringLiteral("a %-escape of a key is broken");
        }
        return parse;
      }
    }
  }
  return parse;
}

bool IsClientKey(const QString& key) {
  for (const char* known : ClientKeys) {
    if (key == QLatin1String(known)) {
      return true;
    }
  }
  return false;
}

// The client's keys are words; anything else cannot be one of them.
bool IsWord(const QString& key) {
  if (key.isEmpty()) {
    return false;
  }
  for (const QChar c : key) {
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_')) {
      return false;
    }
  }
  return true;
}

bool NeedsQuotes(const QString& value) {
  if (value.isEmpty()) {
    return true;
  }
  for (const QChar c : value) {
    if (IsSpace(c) || c == QLatin1Char('\'') || c == QLatin1Char('\\')) {
      return true;
    }
  }
  return false;
}

QString Quoted(const QString& value) {
  QString quoted = value;
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool Has(const TPairs& pairs, const QString& key) {
  for (const auto& [name, value] : pairs) {
    if (name == key) {
      return true;
    }
  }
  return false;
}

std::optional<QString> ValueOf(const TPairs& pairs, const char* key) {
  for (const auto& [name, value] : pairs) {
    if (name == QLatin1String(key)) {
      return value;
    }
  }
  return std::nullopt;
}

// Modes that never let the connection run in the clear.
bool AtLeastRequire(const QString& mode) {
  return mode == QLatin1String("require") || mode == QLatin1String("verify-ca") ||
         mode == QLatin1String("verify-full");
}

// A host the client reaches through a Unix socket: a folder, an abstract
// socket ("@name"), or none at all (the client's default socket folder).
bool IsSocketHost(const QString& host) {
  return host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
}

bool OnlySocketHosts(const TPairs& pairs) {
  if (const auto address = ValueOf(pairs, "hostaddr"); address && !address->isEmpty()) {
    return false;
  }
  const QString hosts = ValueOf(pairs, "host").value_or(qEnvironmentVariable("PGHOST"));
  for (const QString& host : hosts.split(QLatin1Char(','))) {
    if (!IsSocketHost(host)) {
      return false;
    }
  }
  return true;
}

}  // namespace

TTlsMode TServerAddress::Tls() const {
  if (const auto mode = ValueOf(Parameters, "sslmode")) {
    return {TTlsChoice::Given, *mode};
  }
  if (const auto required = ValueOf(Parameters, "requiressl")) {
    return {TTlsChoice::Given,
            *required == QLatin1String("1") ? QStringLiteral("require") : QStringLiteral("prefer")};
  }
  if (OnlySocketHosts(Parameters)) {
    return {TTlsChoice::LocalSocket, {}};
  }
  const QString environment = qEnvironmentVariable("PGSSLMODE");
  if (Has(Parameters, QStringLiteral("service")) || !qEnvironmentVariableIsEmpty("PGSERVICE")) {
    return {TTlsChoice::Service, environment};
  }
  if (AtLeastRequire(environment)) {
    return {TTlsChoice::Environment, environment};
  }
  return {TTlsChoice::Required, QStringLiteral("require")};
}

QString TServerAddress::ConnectOptions(const QString& applicationName) const {
  TPairs pairs = Parameters;
  for (const auto& [key, value] : DefaultLimits) {
    if (!Has(pairs, QLatin1String(key))) {
      pairs.emplace_back(QLatin1String(key), QLatin1String(value));
    }
  }
  if (Tls().Choice == TTlsChoice::Required) {
    pairs.emplace_back(QStringLiteral("sslmode"), QStringLiteral("require"));
  }
  if (!applicationName.isEmpty()) {
    pairs.emplace_back(QStringLiteral("fallback_application_name"), applicationName);
  }
  // The driver turns every ";" into a blank and appends the result to the
  // client's connection text.
  QStringList options;
  for (const auto& [key, value] : pairs) {
    options << key + QLatin1Char('=') + Quoted(value);
  }
  return options.join(QLatin1Char(';'));
}

QString TServerAddress::Display() const {
  if (Parameters.empty()) {
    return QStringLiteral("postgresql://");  // the client's defaults, all of them
  }
  QStringList items;
  for (const auto& [key, value] : Parameters) {
    items << key + QLatin1Char('=') + (NeedsQuotes(value) ? Quoted(value) : value);
  }
  return items.join(QLatin1Char(' '));
}

TParsedServerAddress ParseServerAddress(const QString& text) {
  TParsedServerAddress result;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return result;
  }
  qsizetype uriPrefix = 0;
  for (const char* prefix : {"postgresql://", "postgres://"}) {
    if (trimmed.startsWith(QLatin1String(prefix))) {
      uriPrefix = static_cast<qsizetype>(qstrlen(prefix));
      break;
    }
  }
  const TParse parse = uriPrefix > 0 ? ParseUri(trimmed, uriPrefix) : ParsePairs(trimmed);
  for (const auto& [key, value] : parse.Pairs) {
    for (const char* secret : SecretKeys) {
      if (key.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0) {
        result.Problem = TServerAddressProblem::Password;
        return result;
      }
    }
  }
  QString error = parse.Error;
  if (error.isEmpty()) {
    for (const auto& [key, value] : parse.Pairs) {
      if (!IsWord(key)) {
        error = QStringLiteral("a parameter's name is not a word of letters, digits and _");
        break;
      }
      if (!IsClientKey(key)) {
        error = QStringLiteral("\"%1\" is not a connection parameter of the PostgreSQL client")
                    .arg(key);
        break;
      }
      if (value.contains(QLatin1Char(';'))) {
        error = QStringLiteral("\"%1\": a \";\" cannot be passed on to the server").arg(key);
        break;
      }
      if (value.contains(QChar(0))) {
        error = QStringLiteral("\"%1\": a value holds a zero character").arg(key);
        break;
      }
    }
  }
  if (!error.isEmpty()) {
    result.Problem = TServerAddressProblem::Malformed;
    result.Detail = error;
    return result;
  }
  result.Address = TServerAddress{parse.Pairs};
  return result;
}
