// SPDX-License-Identifier: Apache-2.0
// Texts from devices, files and databases as the programs show them to people:
// nothing can steer a terminal or break a line, and what is shown reads back
// as exactly one text.
#include <gtest/gtest.h>

#include <QString>

#include "core/PrintableText.h"

namespace {

struct TPrintableCase {
  const char* Name;
  QString Text;
  QString Shown;
};

void PrintTo(const TPrintableCase& c, std::ostream* out) {
  *out << c.Name;
}

class Printable : public ::testing::TestWithParam<TPrintableCase> {};

TEST_P(Printable, ShowsTheTextEscaped) {
  EXPECT_EQ(PrintableText(GetParam().Text).toStdString(), GetParam().Shown.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    PrintableText, Printable,
    ::testing::Values(
        TPrintableCase{"Plain", QStringLiteral("NXSV-10.70 Прибор"),
                       QStringLiteral("NXSV-10.70 Прибор")},
        TPrintableCase{"TitleAndColour", QStringLiteral("\x1b]0;PWN\a\x1b[31mX"),
                       QStringLiteral("\\x1b]0;PWN\\x07\\x1b[31mX")},
        TPrintableCase{"LineBreaksAndTab", QStringLiteral("a\nb\rc\td"),
                       QStringLiteral("a\\x0ab\\x0dc\\x09d")},
        TPrintableCase{"DeleteAndC1", QString(QChar(0x7F)) + QChar(0x9B) + QStringLiteral("2J"),
                       QStringLiteral("\\x7f\\x9b2J")},
        // Otherwise "\x1b" typed by a device would read as an escape character.
        TPrintableCase{"Backslash", QStringLiteral("a\\x1b\\"), QStringLiteral("a\\\\x1b\\\\")},
        TPrintableCase{"NulInside", QString(QChar(0)) + QStringLiteral("x"),
                       QStringLiteral("\\x00x")},
        // Marks that turn the text around or split its line.
        TPrintableCase{"RightToLeftOverride", QString(QChar(0x202E)) + QStringLiteral("abc"),
                       QStringLiteral("\\u202eabc")},
        TPrintableCase{"LineSeparator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"),
                       QStringLiteral("a\\u2028b")},
        TPrintableCase{"FormatOutsideTheBasicPlane", QString::fromUcs4(U"\U000E0001x"),
                       QStringLiteral("\\U000e0001x")},
        TPrintableCase{"LoneSurrogate", QString(QChar(0xD800)) + QStringLiteral("x"),
                       QString(QChar(0xFFFD)) + QStringLiteral("x")},
        TPrintableCase{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.Name); });

// A log line keeps the tab between its columns and its backslashes (people
// read it; nothing reads it back), and the rest is escaped as above; a line
// escaped once is left as it is.
TEST(LogLineText, EscapesWhatCouldStartOrTurnALine) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Device 12\tok"), QStringLiteral("Device 12\tok")},
      {QStringLiteral("a\r\nb"), QStringLiteral("a\\x0d\\x0ab")},
      {QStringLiteral("C:\\fw\\x1b"), QStringLiteral("C:\\fw\\x1b")},
      {QStringLiteral("NXBL-1.05") + QChar(0x202E) + QStringLiteral("KO"),
       QStringLiteral("NXBL-1.05\\u202eKO")},
      {QStringLiteral("\x1b[32mALL OK"), QStringLiteral("\\x1b[32mALL OK")},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(LogLineText(text).toStdString(), shown.toStdString());
    EXPECT_EQ(LogLineText(LogLineText(text)), LogLineText(text)) << "escaped once";
  }
}

}  // namespace
