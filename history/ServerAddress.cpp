// SPDX-License-Identifier: Apache-2.0
#include "history/ServerAddress.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <memory>

namespace {

using TPairs = std::vector<std::pair<QString, QString>>;

// Keys whose values are secrets, besides those the client library marks as
// such.
constexpr std::array<const char*, 3> SecretKeys{"password", "sslpassword", "oauth_client_secret"};

// Limits added where the text sets none.
constexpr std::array<std::pair<const char*, const char*>, 5> DefaultLimits{{
    {"connect_timeout", "5"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "5"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "15000"},
}};

bool IsSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r') || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

bool IsSecretKey(const QString& key) {
  for (const char* secret : SecretKeys) {
    if (key.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

// A secret written where the client library cannot read the text, or under
// a key in capitals that it would refuse as unknown: still a password in a
// file that many read, and refused as one. Looks for "password =" (any
// secret key) as a word of its own, and for the "user:password@" of a URI.
bool MentionsSecret(const QString& text) {
  static const QRegularExpression secretKey(
      QStringLiteral("(^|[\\s?&])(password|sslpassword|oauth_client_secret)\\s*="),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression uriPassword(QStringLiteral("^postgres(ql)?://[^/?#@]*:[^/?#@]*@"),
                                              QRegularExpression::CaseInsensitiveOption);
  return secretKey.match(text).hasMatch() || uriPassword.match(text).hasMatch();
}

// The client library's message about a text it cannot read quotes parts of
// the text: a stray word or the whole URI may hold a secret. A quoted part
// is kept only when it is a single character (the "=" that is missing) or
// a name the text uses as a key (a mistyped parameter); anything else is
// left out.
QString WithoutQuotedText(const QString& message, const QString& text) {
  static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\"|\u00AB([^\u00BB]*)\u00BB"));
  QString result;
  qsizetype from = 0;
  auto matches = quoted.globalMatch(message);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const QString inside = match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2);
    const QRegularExpression asKey(QStringLiteral("(^|[\\s?&])") +
                                   QRegularExpression::escape(inside) + QStringLiteral("\\s*="));
    static const QRegularExpression word(QStringLiteral("^\\w+$"));
    const bool keep =
        inside.size() <= 1 || (word.match(inside).hasMatch() && asKey.match(text).hasMatch());
    result += message.mid(from, match.capturedStart() - from);
    result += keep ? match.captured() : QStringLiteral("\"...\"");
    from = match.capturedEnd();
  }
  result += message.mid(from);
  return result.simplified();
}

// The keys of a key=value text where they are written, first to last. The
// client library has read the text already, so it is well formed: a key, an
// "=", and a value that is quoted ('...' with backslash escapes) or runs to
// the next blank (with backslash escapes).
QStringList KeysOfPairs(const QString& text) {
  QStringList keys;
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < n && IsSpace(text[i])) {
      ++i;
    }
  };
  while (true) {
    skipBlanks();
    if (i >= n) {
      return keys;
    }
    const qsizetype start = i;
    while (i < n && text[i] != QLatin1Char('=') && !IsSpace(text[i])) {
      ++i;
    }
    keys << text.mid(start, i - start);
    skipBlanks();
    if (i < n && text[i] == QLatin1Char('=')) {
      ++i;
    }
    skipBlanks();
    const bool quoted = i < n && text[i] == QLatin1Char('\'');
    i += quoted ? 1 : 0;
    while (i < n && (quoted ? text[i] != QLatin1Char('\'') : !IsSpace(text[i]))) {
      i += text[i] == QLatin1Char('\\') ? 2 : 1;
    }
    i += quoted ? 1 : 0;
  }
}

// The keys of a URI's query ("?a=1&b=2"), first to last.
QStringList KeysOfUriQuery(const QString& uri) {
  QStringList keys;
  const qsizetype query = uri.indexOf(QLatin1Char('?'));
  if (query < 0) {
    return keys;
  }
  for (const QString& item : uri.mid(query + 1).split(QLatin1Char('&'))) {
    keys << item.section(QLatin1Char('='), 0, 0);
  }
  return keys;
}

bool IsUri(const QString& text) {
  return text.startsWith(QLatin1String("postgresql://")) ||
         text.startsWith(QLatin1String("postgres://"));
}

// The pairs in the order the text gives them, as people wrote them and as
// the records' marks name the server: a key by where it is first written as
// a key (never by words inside a value), the parts of a URI before its "?"
// (user, host, port, database) first, in that order; a key the text does
// not write (the client library's own) last.
void InTextOrder(TPairs& pairs, const QString& text) {
  constexpr std::array<const char*, 4> UriParts{"user", "host", "port", "dbname"};
  const bool uri = IsUri(text);
  const QStringList written = uri ? KeysOfUriQuery(text) : KeysOfPairs(text);
  const auto rank = [&](const QString& key) -> qsizetype {
    const qsizetype at = written.indexOf(key);
    if (at >= 0) {
      return at;
    }
    for (std::size_t i = 0; uri && i < UriParts.size(); ++i) {
      if (key == QLatin1String(UriParts[i])) {
        return static_cast<qsizetype>(i) - static_cast<qsizetype>(UriParts.size());
      }
    }
    return written.size();
  };
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&rank](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
}

struct TOptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using TOptions = std::unique_ptr<PQconninfoOption, TOptionsFree>;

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
  // A numeric address is reached over TCP, whatever `host` says (the client
  // library takes it from PGHOSTADDR where the text gives none).
  const QString address =
      ValueOf(pairs, "hostaddr").value_or(qEnvironmentVariable("PGHOSTADDR")).trimmed();
  if (!address.isEmpty()) {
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
  if (MentionsSecret(trimmed)) {
    result.Problem = TServerAddressProblem::Password;
    return result;
  }
  const auto malformed = [&result](const QString& detail) {
    result.Problem = TServerAddressProblem::Malformed;
    result.Detail = detail;
    return result;
  };
  // The client library reads a C text: it would end at a zero character.
  if (trimmed.contains(QChar(0))) {
    return malformed(QStringLiteral("the text holds a zero character"));
  }
  // Both forms, read as the client library itself reads them: the same
  // quoting, escapes, URI forms and parameter names as the connection.
  char* parseError = nullptr;
  const TOptions options(PQconninfoParse(trimmed.toUtf8().constData(), &parseError));
  if (options == nullptr) {
    const QString message = parseError != nullptr
                                ? QString::fromUtf8(parseError)
                                : QStringLiteral("the client library is out of memory");
    PQfreemem(parseError);
    return malformed(WithoutQuotedText(message, trimmed));
  }
  TPairs pairs;
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    if (option->val == nullptr) {
      continue;  // not in the text
    }
    const QString key = QString::fromLatin1(option->keyword);
    if (IsSecretKey(key) || (option->dispchar != nullptr && *option->dispchar == '*')) {
      result.Problem = TServerAddressProblem::Password;
      return result;
    }
    pairs.emplace_back(key, QString::fromUtf8(option->val));
  }
  for (const auto& [key, value] : pairs) {
    // The toolkit's driver turns every ";" of its options into a blank.
    if (value.contains(QLatin1Char(';'))) {
      return malformed(
          QStringLiteral("\"%1\": a \";\" cannot be passed on to the server").arg(key));
    }
  }
  InTextOrder(pairs, trimmed);
  result.Address = TServerAddress{std::move(pairs)};
  return result;
}
