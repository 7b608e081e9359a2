// SPDX-License-Identifier: Apache-2.0
// What the user is told when the history server does not take records: the
// client library's texts on one line, and which of the three things
// happened, told apart by what the server said.
#include <gtest/gtest.h>

#include "history/ServerAddress.h"
#include "history/ServerProblemText.h"
#include "messages/Language.h"

namespace {

// A run of line breaks with the blanks around it becomes one "; ", and breaks at either end leave
// nothing. In the third case "\r\n\r\n  " gives a single separator and the lone "\r" counts as a
// break too, hence "a; b; c". Text made of breaks alone comes out empty.
TEST(ServerProblemText, AnyTextComesOnOneLine) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("one line"), QStringLiteral("one line")},
      {QStringLiteral("connection to server at \"h\", port 5432 failed: Connection refused\n"
                      "\tIs the server running on that host and accepting TCP/IP connections?\n"),
       QStringLiteral("connection to server at \"h\", port 5432 failed: Connection refused; Is "
                      "the server running on that host and accepting TCP/IP connections?")},
      {QStringLiteral("a\r\n\r\n  b \rc"), QStringLiteral("a; b; c")},
      {QStringLiteral("\n\n"), QString()},
  };
  for (const auto& [text, line] : cases) {
    EXPECT_EQ(OneLine(text), line) << text.toStdString();
  }
}

// One error text and the message it must lead to. Filled needs one or two entries, since its size
// picks the FormatText call in the test and the second entry is read whenever the size is not 1.
struct TLostCase {
  const char* Name;
  const char* Error;
  int Message;
  std::vector<std::string> Filled;  // after the server, before the file
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TLostCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TLostCase& c, std::ostream* out) {
  *out << c.Name;
}

class ServerLost : public ::testing::TestWithParam<TLostCase> {};

// The expected line is built from the same message table the program uses, so rewording a message
// does not break the test. What is checked is which message was chosen and what was filled into
// it.
TEST_P(ServerLost, SaysWhatTheServerSaid) {
  const TLostCase& c = GetParam();
  // The user and database named here come back as the Filled values of NoPasswordForThatDatabase,
  // so change both together.
  const TParsedServerAddress parsed =
      ParseServerAddress(QStringLiteral("host=db.example dbname=nosuchdb user=station"));
  ASSERT_TRUE(parsed.Address.has_value());
  const std::string server = parsed.Address->Display().toStdString();
  const std::string line =
      ServerLostLine(*parsed.Address, QString::fromUtf8(c.Error), QStringLiteral("/h.sqlite"));
  std::string expected;
  const char* format = MessageText(LanguageEnglish, c.Message);
  if (c.Filled.size() == 1) {
    expected = FormatText(format, server, c.Filled[0], "/h.sqlite");
  } else {
    expected = FormatText(format, server, c.Filled[0], c.Filled[1], "/h.sqlite");
  }
  EXPECT_EQ(line, expected);
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

// FATAL alone does not decide the message: a refused password expects MsgServerRefuses, while a
// connection terminated by the administrator expects the same message as a server out of reach.
// Each Name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ServerProblemText, ServerLost,
    ::testing::Values(
        TLostCase{"OutOfReach",
                  "connection to server at \"db.example\" (10.0.0.1), port 5432 failed: Connection "
                  "refused\n\tIs the server running on that host?\n",
                  86,
                  {"connection to server at \"db.example\" (10.0.0.1), port 5432 failed: "
                   "Connection refused; Is the server running on that host?"}},
        TLostCase{"WrongPassword",
                  "connection to server at \"db.example\", port 5432 failed: FATAL:  password "
                  "authentication failed for user \"station\"\n",
                  MsgServerRefuses,
                  {"connection to server at \"db.example\", port 5432 failed: FATAL:  password "
                   "authentication failed for user \"station\""}},
        TLostCase{"ShutDownUnderAStatement",
                  "FATAL:  terminating connection due to administrator command\nSSL connection "
                  "has been closed unexpectedly\n() QPSQL: Unable to prepare statement",
                  86,
                  {"FATAL:  terminating connection due to administrator command; SSL connection "
                   "has been closed unexpectedly; () QPSQL: Unable to prepare statement"}},
        TLostCase{"CutByTheCallsDeadline",
                  "server closed the connection unexpectedly\n\tThis probably means the server "
                  "terminated abnormally\n",
                  86,
                  {"server closed the connection unexpectedly; This probably means the server "
                   "terminated abnormally"}},
        TLostCase{"NoPasswordForThatDatabase",
                  "connection to server at \"db.example\", port 5432 failed: fe_sendauth: no "
                  "password supplied\n",
                  MsgServerPasswordMissing,
                  {"station", "nosuchdb"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
