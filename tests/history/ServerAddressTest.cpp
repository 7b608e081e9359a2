// SPDX-License-Identifier: Apache-2.0
// Reading a shared server's connection text: both forms the PostgreSQL
// client knows, read by the client library itself, refusing a password
// wherever it is written, and telling what is wrong with a text that cannot
// be read without repeating its words.
#include <gtest/gtest.h>

#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

#include <libpq-fe.h>

#include <algorithm>

namespace {

using TPairs = std::vector<std::pair<QString, QString>>;

struct TAddressCase {
  const char* Name;
  const char* Text;
  TPairs Expected;
};

void PrintTo(const TAddressCase& c, std::ostream* out) {
  *out << c.Name;
}

class ReadableAddress : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(ReadableAddress, GivesItsPairsInOrder) {
  const TParsedServerAddress parsed = ParseServerAddress(QString::fromUtf8(GetParam().Text));
  EXPECT_EQ(parsed.Problem, TServerAddressProblem::None) << parsed.Detail.toStdString();
  ASSERT_TRUE(parsed.Address.has_value());
  EXPECT_EQ(parsed.Address->Parameters, GetParam().Expected);
  // What it shows reads back as the same pairs.
  const TParsedServerAddress again = ParseServerAddress(parsed.Address->Display());
  ASSERT_TRUE(again.Address.has_value()) << again.Detail.toStdString();
  EXPECT_EQ(again.Address->Parameters, parsed.Address->Parameters);
}

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

INSTANTIATE_TEST_SUITE_P(
    ServerAddress, ReadableAddress,
    ::testing::Values(
        TAddressCase{"Pairs",
                     "host=db.example port=5433 dbname=history user=station",
                     {{Q("host"), Q("db.example")},
                      {Q("port"), Q("5433")},
                      {Q("dbname"), Q("history")},
                      {Q("user"), Q("station")}}},
        TAddressCase{"BlanksAroundTheEqualsSign",
                     "  host = 127.0.0.1   dbname =history ",
                     {{Q("host"), Q("127.0.0.1")}, {Q("dbname"), Q("history")}}},
        TAddressCase{
            "QuotedValueWithBlanksAndEscapes",
            "dbname='update history' sslrootcert='/etc/o\\'brien\\\\ca.pem'",
            {{Q("dbname"), Q("update history")}, {Q("sslrootcert"), Q("/etc/o'brien\\ca.pem")}}},
        TAddressCase{
            "EmptyQuotedValue", "host='' dbname=x", {{Q("host"), Q("")}, {Q("dbname"), Q("x")}}},
        TAddressCase{"Uri",
                     "postgresql://station@db.example:5433/history?sslmode=require",
                     {{Q("user"), Q("station")},
                      {Q("host"), Q("db.example")},
                      {Q("port"), Q("5433")},
                      {Q("dbname"), Q("history")},
                      {Q("sslmode"), Q("require")}}},
        TAddressCase{"ShortUriPrefixAndEscapes",
                     "postgres://st%40tion@%2Fvar%2Frun%2Fpostgresql/up%20dates",
                     {{Q("user"), Q("st@tion")},
                      {Q("host"), Q("/var/run/postgresql")},
                      {Q("dbname"), Q("up dates")}}},
        TAddressCase{
            "UriWithIpv6AndTwoHosts",
            "postgresql://[::1]:5433,db2.example/h",
            {{Q("host"), Q("::1,db2.example")}, {Q("port"), Q("5433,")}, {Q("dbname"), Q("h")}}},
        // Words inside a value that read like "key=" do not move that key.
        TAddressCase{
            "ValuesThatLookLikePairs",
            "postgresql://a%20host=x@db.y%20user=z:5432?port=5433",
            {{Q("user"), Q("a host=x")}, {Q("host"), Q("db.y user=z")}, {Q("port"), Q("5433")}}},
        TAddressCase{"UriWhosePartsLookLikePairs",
                     "postgresql://statihost=don@db.y user=statamostgre\"\"\"\"\" \"\"sql:pl",
                     {{Q("user"), Q("statihost=don")},
                      {Q("host"), Q("db.y user=statamostgre\"\"\"\"\" \"\"sql")},
                      {Q("port"), Q("pl")}}},
        TAddressCase{"QuotedValueThatLooksLikePairs",
                     "application_name='x dbname=y' dbname=h",
                     {{Q("application_name"), Q("x dbname=y")}, {Q("dbname"), Q("h")}}},
        TAddressCase{"UriWithNothingButTheServer",
                     "postgresql://db.example",
                     {{Q("host"), Q("db.example")}}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
  const char* Name;
  const char* Text;
  TServerAddressProblem Problem;
  // What the message must name (a mistyped key), "" for nothing in
  // particular; the secret never appears in it.
  const char* Names;
};

void PrintTo(const TRefusedCase& c, std::ostream* out) {
  *out << c.Name;
}

class RefusedAddress : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedAddress, IsNotUsedAndSaysWhy) {
  const TParsedServerAddress parsed = ParseServerAddress(QString::fromUtf8(GetParam().Text));
  EXPECT_FALSE(parsed.Address.has_value());
  EXPECT_EQ(parsed.Problem, GetParam().Problem);
  if (GetParam().Problem == TServerAddressProblem::Malformed) {
    EXPECT_FALSE(parsed.Detail.isEmpty());
    EXPECT_FALSE(parsed.Detail.contains(QLatin1Char('\n')));
  } else {
    EXPECT_TRUE(parsed.Detail.isEmpty());
  }
  EXPECT_TRUE(parsed.Detail.contains(QString::fromUtf8(GetParam().Names)))
      << parsed.Detail.toStdString();
  EXPECT_FALSE(parsed.Detail.contains(QStringLiteral("s3cret"))) << parsed.Detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ServerAddress, RefusedAddress,
    ::testing::Values(
        TRefusedCase{"PasswordPair", "host=db password=s3cret", TServerAddressProblem::Password,
                     ""},
        TRefusedCase{"PasswordPairInCapitals", "host=db PASSWORD='s3cret'",
                     TServerAddressProblem::Password, ""},
        TRefusedCase{"KeyPassphrase", "host=db sslpassword=s3cret", TServerAddressProblem::Password,
                     ""},
        TRefusedCase{"PasswordInTheUri", "postgresql://station:s3cret@db/history",
                     TServerAddressProblem::Password, ""},
        TRefusedCase{"PasswordAsAUriParameter", "postgresql://db/history?password=s3cret",
                     TServerAddressProblem::Password, ""},
        TRefusedCase{"PasswordAsAnEscapedUriParameter", "postgresql://db/history?pass%77ord=s3cret",
                     TServerAddressProblem::Password, ""},
        TRefusedCase{"PasswordAfterABrokenPair", "host=db password=s3cret stray",
                     TServerAddressProblem::Password, ""},
        TRefusedCase{"WordWithoutEquals", "host=db s3cret", TServerAddressProblem::Malformed,
                     "\"=\""},
        TRefusedCase{"UnclosedQuote", "host=db dbname='s3cret", TServerAddressProblem::Malformed,
                     ""},
        TRefusedCase{"NoName", "=s3cret", TServerAddressProblem::Malformed, ""},
        TRefusedCase{"BrokenEscape", "postgresql://db/s3cret%2", TServerAddressProblem::Malformed,
                     ""},
        TRefusedCase{"ZeroEscape", "postgresql://db/s3cret%00", TServerAddressProblem::Malformed,
                     ""},
        TRefusedCase{"UnclosedIpv6", "postgresql://[::1/s3cret", TServerAddressProblem::Malformed,
                     ""},
        TRefusedCase{"SemicolonInAValue", "host=db options='-c a=1;b'",
                     TServerAddressProblem::Malformed,
                     "\"options\": a \";\" cannot be passed on to the server"},
        TRefusedCase{"UriParameterWithoutEquals", "postgresql://db/h?s3cret",
                     TServerAddressProblem::Malformed, ""},
        TRefusedCase{"NameThatIsNotAWord", "host=db db'name=s3cret",
                     TServerAddressProblem::Malformed, ""},
        TRefusedCase{"UriParameterNameThatIsNotAWord", "postgresql://db/h?ssl%20mode=s3cret",
                     TServerAddressProblem::Malformed, ""},
        // A mistyped key is named, its value (perhaps the password) never.
        TRefusedCase{"MistypedPasswordKey", "host=db passwd=s3cret",
                     TServerAddressProblem::Malformed, "\"passwd\""},
        TRefusedCase{"MistypedUriParameter", "postgresql://db/h?pasword=s3cret",
                     TServerAddressProblem::Malformed, "\"pasword\""},
        TRefusedCase{"KeyInCapitals", "Host=db user=s3cret", TServerAddressProblem::Malformed,
                     "\"Host\""},
        TRefusedCase{"ClientSecret", "host=db oauth_client_secret=s3cret",
                     TServerAddressProblem::Password, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ServerAddress, AZeroCharacterIsRefusedNotCut) {
  const QString text = QStringLiteral("host=db dbname=h") + QChar(0) + QStringLiteral("x");
  const TParsedServerAddress parsed = ParseServerAddress(text);
  EXPECT_FALSE(parsed.Address.has_value());
  EXPECT_EQ(parsed.Problem, TServerAddressProblem::Malformed);
}

TEST(ServerAddress, ABlankTextNamesNoServer) {
  for (const char* text : {"", "   ", "\t"}) {
    const TParsedServerAddress parsed = ParseServerAddress(QString::fromLatin1(text));
    EXPECT_FALSE(parsed.Address.has_value());
    EXPECT_EQ(parsed.Problem, TServerAddressProblem::None);
  }
}

TEST(ServerAddress, ConnectsWithTimeLimitsWhereTheTextSetsNone) {
  const auto parsed = ParseServerAddress(QStringLiteral("host=db connect_timeout=30 dbname='a b'"));
  ASSERT_TRUE(parsed.Address.has_value());
  EXPECT_EQ(parsed.Address->ConnectOptions(QStringLiteral("nxfwflash")),
            QStringLiteral("host='db';connect_timeout='30';dbname='a b';keepalives_idle='10';"
                           "keepalives_interval='5';keepalives_count='3';tcp_user_timeout='15000';"
                           "sslmode='require';fallback_application_name='nxfwflash'"));
  EXPECT_EQ(parsed.Address->Display(), QStringLiteral("host=db connect_timeout=30 dbname='a b'"));
}

// A server over the network is never spoken to in the clear unless the text
// asks for it; a local socket, a service entry or a strict PGSSLMODE are left
// as they are, and the text's own mode always wins.
struct TTlsCase {
  const char* Name;
  const char* Text;
  std::vector<std::pair<const char*, const char*>> Environment;
  TTlsChoice Choice;
  const char* Mode;
  const char* Added;  // what ConnectOptions adds, "" for nothing
};

void PrintTo(const TTlsCase& c, std::ostream* out) {
  *out << c.Name;
}

class ConnectionProtection : public ::testing::TestWithParam<TTlsCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"PGHOST", "PGHOSTADDR", "PGSERVICE", "PGSSLMODE"}) {
      Saved.emplace_back(name, qgetenv(name));
      qunsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : Saved) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }
  std::vector<std::pair<const char*, QByteArray>> Saved;
};

TEST_P(ConnectionProtection, IsChosenAsTheTextAndEnvironmentSay) {
  const TTlsCase& c = GetParam();
  for (const auto& [name, value] : c.Environment) {
    qputenv(name, value);
  }
  const auto parsed = ParseServerAddress(QString::fromUtf8(c.Text));
  ASSERT_TRUE(parsed.Address.has_value());
  const TTlsMode tls = parsed.Address->Tls();
  EXPECT_EQ(tls.Choice, c.Choice);
  EXPECT_EQ(tls.SslMode.toStdString(), c.Mode);
  const QString options = parsed.Address->ConnectOptions(QString());
  const qsizetype modes = options.count(QStringLiteral("sslmode="));
  if (*c.Added != '\0') {
    EXPECT_TRUE(options.endsWith(QLatin1String(c.Added))) << options.toStdString();
    EXPECT_EQ(modes, 1);
  } else {
    EXPECT_EQ(modes, parsed.Address->Display().count(QStringLiteral("sslmode=")))
        << "nothing added: " << options.toStdString();
  }
  // Its records are marked as sent under the name it had: what is added
  // for the connection is not part of it.
  const bool readMode =
      std::any_of(parsed.Address->Parameters.begin(), parsed.Address->Parameters.end(),
                  [](const auto& pair) { return pair.first == Q("sslmode"); });
  EXPECT_EQ(parsed.Address->Display().contains(QStringLiteral("sslmode")), readMode);
}

INSTANTIATE_TEST_SUITE_P(
    ServerAddress, ConnectionProtection,
    ::testing::Values(
        TTlsCase{"NetworkHost",
                 "host=db.example dbname=h",
                 {},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"NetworkUri",
                 "postgresql://station@10.0.0.5:5433/h",
                 {},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"HostAddressBesideASocketFolder",
                 "host=/run/pg hostaddr=10.0.0.5",
                 {},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"OneNetworkHostAmongSockets",
                 "host=/run/pg,db.example",
                 {},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"NetworkHostFromTheEnvironment",
                 "dbname=h",
                 {{"PGHOST", "db.example"}},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"WeakModeFromTheEnvironment",
                 "host=db",
                 {{"PGSSLMODE", "prefer"}},
                 TTlsChoice::Required,
                 "require",
                 ";sslmode='require'"},
        TTlsCase{"VerifyFullAsGiven",
                 "host=db sslmode=verify-full sslrootcert=/etc/ca.pem",
                 {},
                 TTlsChoice::Given,
                 "verify-full",
                 ""},
        TTlsCase{"DisableAsGiven",
                 "postgresql://db/h?sslmode=disable",
                 {},
                 TTlsChoice::Given,
                 "disable",
                 ""},
        TTlsCase{"RequireSslAsGiven", "host=db requiressl=1", {}, TTlsChoice::Given, "require", ""},
        TTlsCase{"SocketFolder",
                 "host=/var/run/postgresql dbname=h",
                 {},
                 TTlsChoice::LocalSocket,
                 "",
                 ""},
        TTlsCase{"NoHostAtAll", "dbname=h", {}, TTlsChoice::LocalSocket, "", ""},
        // A numeric address from the environment is a server over the
        // network, even where the text names no host or a socket folder.
        TTlsCase{"HostAddressFromTheEnvironment",
                 "dbname=h",
                 {{"PGHOSTADDR", "127.0.0.1"}},
                 TTlsChoice::Required,
                 "require",
                 "sslmode='require'"},
        TTlsCase{"HostAddressFromTheEnvironmentBesideASocketFolder",
                 "host=/run/pg dbname=h",
                 {{"PGHOSTADDR", "10.0.0.5"}},
                 TTlsChoice::Required,
                 "require",
                 "sslmode='require'"},
        TTlsCase{"EmptyHost", "host='' dbname=h", {}, TTlsChoice::LocalSocket, "", ""},
        TTlsCase{"Service", "service=history host=db", {}, TTlsChoice::Service, "", ""},
        TTlsCase{"ServiceFromTheEnvironment",
                 "host=db",
                 {{"PGSERVICE", "history"}},
                 TTlsChoice::Service,
                 "",
                 ""},
        TTlsCase{"StrictModeFromTheEnvironment",
                 "host=db",
                 {{"PGSSLMODE", "verify-full"}},
                 TTlsChoice::Environment,
                 "verify-full",
                 ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whatever does not check the server's certificate against its name is
// said to leave the server's identity unchecked: the approved images come
// over that connection.
TEST_F(ConnectionProtection, SaysWhenTheServersIdentityIsNotChecked) {
  struct TCase {
    const char* Text;
    const char* Environment;  // PGSSLMODE, or nullptr
    bool Warned;
  };
  const TCase cases[] = {
      {"host=db.example dbname=h", nullptr, true},
      {"host=db.example sslmode=require", nullptr, true},
      {"host=db.example sslmode=verify-ca sslrootcert=/etc/ca.crt", nullptr, true},
      {"host=db.example sslmode=disable", nullptr, true},
      {"postgresql://db.example/h?sslmode=verify-full", nullptr, false},
      {"host=db.example sslmode=verify-full sslrootcert=/etc/ca.crt", nullptr, false},
      {"host=db.example", "verify-full", false},
      {"host=db.example", "verify-ca", true},
      {"host=/run/postgresql dbname=h", nullptr, false},
      {"hostaddr=10.0.0.5 dbname=h", nullptr, true},
  };
  CurrentLanguage = LanguageEnglish;
  for (const TCase& c : cases) {
    if (c.Environment != nullptr) {
      qputenv("PGSSLMODE", c.Environment);
    } else {
      qunsetenv("PGSSLMODE");
    }
    const auto parsed = ParseServerAddress(QString::fromUtf8(c.Text));
    ASSERT_TRUE(parsed.Address.has_value()) << c.Text;
    const auto line = ServerIdentityLine(*parsed.Address);
    EXPECT_EQ(line.has_value(), c.Warned) << c.Text;
    if (line) {
      EXPECT_NE(line->find("is not checked"), std::string::npos) << *line;
      EXPECT_NE(line->find(parsed.Address->Display().toStdString()), std::string::npos) << *line;
    }
  }
}

// Every parameter the installed client library knows is taken: none of them
// is refused as a mistake.
TEST(ServerAddress, TakesEveryParameterOfTheInstalledClientLibrary) {
  PQconninfoOption* options = PQconndefaults();
  ASSERT_NE(options, nullptr);
  int known = 0;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const QString key = QString::fromLatin1(option->keyword);
    if (*option->dispchar == '*' || key == QLatin1String("oauth_client_secret")) {
      continue;  // secrets are refused on purpose
    }
    const auto parsed = ParseServerAddress(key + QStringLiteral("=x"));
    EXPECT_EQ(parsed.Problem, TServerAddressProblem::None)
        << key.toStdString() << ": " << parsed.Detail.toStdString();
    ++known;
  }
  PQconninfoFree(options);
  EXPECT_GT(known, 20);
}

}  // namespace
