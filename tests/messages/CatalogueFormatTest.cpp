// SPDX-License-Identifier: Apache-2.0
// Formatting catalogue texts: printf behaviour of the conversions the
// catalogue uses, and that every format takes the values its callers pass.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <fmt/args.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "app/HistoryMessages.h"
#include "app/WindowMessages.h"
#include "app/WindowTexts.h"
#include "cli/FlashMessages.h"
#include "core/ImageFileMessages.h"
#include "devices/DeviceTexts.h"
#include "history/ImagePolicyMessages.h"
#include "link/LinkMessages.h"
#include "link/NodeMessages.h"
#include "messages/Language.h"

namespace {

// Checks the message catalogue from two sides. A table of cases formats chosen messages and
// compares the exact text; each case holds a function, so the formatting runs inside its test and
// not while the table is being built. A sweep over both languages then reduces each message to its
// conversion letters, compares them with ExpectedConversions and formats the message with values
// of those types. This catches a translation that takes other values than its counterpart. The
// last test pins which messages begin with the elapsed time field.
struct TFormatCase {
  const char* Name;
  std::function<std::string()> Format;
  std::string Expected;
};

// The plain tests below use the same name but not this fixture. The parameterised cases are listed
// under Catalogue/CatalogueFormat, so the two groups do not clash.
class CatalogueFormat : public testing::TestWithParam<TFormatCase> {};

// The comparison is exact, so blanks and tabs count as much as the words.
TEST_P(CatalogueFormat, BehavesAsPrintf) {
  EXPECT_EQ(GetParam().Format(), GetParam().Expected);
}

// The widths are minimums, so long values push the text wider and are not cut. In a "% 6d" field 0
// becomes five blanks and the digit, and -5 becomes four blanks and "-5", the sign taking the
// place of the blank. 1234567 needs eight characters: the blank flag still puts one blank before
// its seven digits. In the seven-character field -1 is padded with five blanks. Case names become
// part of the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueFormat,
    testing::Values(
        // Word, one blank, a seven-character number field, one tab.
        TFormatCase{"DeviceColumnRussian", [] { return FormatText(MessageText(0, 3), 123); },
                    "Прибор     123\t"},
        TFormatCase{"DeviceColumnWide", [] { return FormatText(MessageText(1, 3), 12345678); },
                    "Device 12345678\t"},
        TFormatCase{"DeviceColumnNegative", [] { return FormatText(MessageText(1, 3), -1); },
                    "Device      -1\t"},
        TFormatCase{"PartOf", [] { return FormatText(MessageText(1, 62), 1500, 3, 16); },
                    "(  1500)\tPart 3 of 16"},
        TFormatCase{"ElapsedBlankBeforePositive", [] { return FormatText(MessageText(1, 25), 0); },
                    "(     0)Firmware is successfully loaded"},
        TFormatCase{"ElapsedNegativeTakesTheBlank",
                    [] { return FormatText(MessageText(1, 25), -5); },
                    "(    -5)Firmware is successfully loaded"},
        TFormatCase{"ElapsedWiderThanField", [] { return FormatText(MessageText(1, 25), 1234567); },
                    "( 1234567)Firmware is successfully loaded"},
        TFormatCase{"ProcessorIdPadded",
                    [] { return FormatText(MessageText(1, 10), std::uint32_t{0xABC}); },
                    "Processor ID 0x00000ABC"},
        TFormatCase{"ProcessorIdFull",
                    [] { return FormatText(MessageText(1, 56), std::uint32_t{0xDEADBEEF}); },
                    "Unknown processor ID DEADBEEF"},
        TFormatCase{"TextArgument",
                    [] { return FormatText(MessageText(0, 28), std::string("NXSV-10.71;")); },
                    "Версия прошивки \"NXSV-10.71;\""},
        TFormatCase{"TextWithPercentIsNotAFormat",
                    [] { return FormatText(MessageText(1, 31), std::string("/tmp/100%d.eraw")); },
                    "Firmware loading: File /tmp/100%d.eraw not found"},
        TFormatCase{"TwoDigitsWithZero", [] { return FormatText("%d.%02d", 10, 7); }, "10.07"},
        TFormatCase{"TwoDigitsWide", [] { return FormatText("%d.%02d", 11, 23); }, "11.23"},
        TFormatCase{"SevenValues",
                    [] { return FormatText(MessageText(1, 65), 20, 4, 1, 2, 3, 4, 5); },
                    "(    20) Sector recording error 4 (1, 2, 3, 4, 5)"}),
    [](const testing::TestParamInfo<TFormatCase>& info) { return info.param.Name; });

// Unlike MessageText, which is told the language, FormatMessage follows the global
// CurrentLanguage: the same call gives the English and then the Russian text.
TEST(CatalogueFormat, MessageUsesCurrentLanguage) {
  // The global outlives this test, so it is put back at the end. The checks in between are EXPECT
  // and not ASSERT, because a fatal failure would return before the restore.
  const int saved = CurrentLanguage;
  CurrentLanguage = LanguageEnglish;
  EXPECT_EQ(FormatMessage(3, 7), "Device       7\t");
  CurrentLanguage = LanguageRussian;
  EXPECT_EQ(FormatMessage(3, 7), "Прибор       7\t");
  CurrentLanguage = saved;
}

// With C's printf both calls would be undefined behaviour. Here a text given to an integer
// conversion and a format left short of values (two given, three needed) each end in
// fmt::format_error, which a caller can catch.
TEST(CatalogueFormat, WrongArgumentTypeThrowsInsteadOfCrashing) {
  EXPECT_THROW(FormatText(MessageText(1, 3), "text"), fmt::format_error);
  EXPECT_THROW(FormatText(MessageText(1, 62), 1, 2), fmt::format_error);
}

// The conversions of a format, in order, as letters: "d", "X", "s".
std::string Conversions(std::string_view format) {
  // Collects one letter per percent sign, so "(% 6d) %d of %d" gives "ddd" and "%08X" gives "X".
  std::string letters;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      continue;
    }
    std::size_t k = i + 1;
    // Steps over flags, width and precision. Length modifiers are not in the list, so "%ld" would
    // yield "l" and fail the comparison with "d".
    while (k < format.size() &&
           std::string_view(" -+0#123456789").find(format[k]) != std::string_view::npos) {
      ++k;
    }
    // A format that ends in the middle of a conversion gives '?', which matches nothing in the
    // table. An escaped "%%" gives '%', which is not in the table either.
    letters += k < format.size() ? format[k] : '?';
    // Moves to the conversion letter, and the loop's own step then goes past it. Without this the
    // second sign of "%%" would be taken for the start of another conversion.
    i = k;
  }
  return letters;
}

// What callers pass: an int for %d, an unsigned 32-bit id for %08X, a text
// for %s. Messages not listed take no value.
const std::map<int, std::string> ExpectedConversions = {{3, "d"},
                                                        {5, "ddd"},
                                                        {8, "s"},
                                                        {9, "s"},
                                                        {10, "X"},
                                                        {20, "d"},
                                                        {23, "ddd"},
                                                        {25, "d"},
                                                        {28, "s"},
                                                        {29, "s"},
                                                        {31, "s"},
                                                        {36, "s"},
                                                        {42, "s"},
                                                        {51, "dd"},
                                                        {53, "dd"},
                                                        {54, "dd"},
                                                        {56, "X"},
                                                        {57, "dd"},
                                                        {58, "d"},
                                                        {59, "dd"},
                                                        {60, "dd"},
                                                        {61, "dd"},
                                                        {62, "ddd"},
                                                        {63, "d"},
                                                        {64, "dd"},
                                                        {65, "ddddddd"},
                                                        {76, "sss"},
                                                        {77, "sss"},
                                                        {78, "ss"},
                                                        {79, "ssss"},
                                                        {81, "dd"},
                                                        {85, "ss"},
                                                        {86, "sss"},
                                                        {87, "sd"},
                                                        {88, "s"},
                                                        {89, "ss"},
                                                        {92, "s"},
                                                        {93, "ss"},
                                                        {94, "sss"},
                                                        {97, "dd"},
                                                        {98, "s"},
                                                        {99, "s"},
                                                        {100, "ss"},
                                                        {101, "s"},
                                                        {102, "s"},
                                                        {106, "sdd"},
                                                        {107, "s"},
                                                        {108, "sss"},
                                                        {109, "ssss"},
                                                        {110, "s"},
                                                        {111, "sss"},
                                                        {112, "ss"},
                                                        {msgHistoryErrorCode, "d"},
                                                        {msgHistoryShown, "d"},
                                                        {msgHistoryServerReading, "s"},
                                                        {msgHistoryServerRead, "sd"},
                                                        {msgHistoryServerUnreachable, "ss"},
                                                        {msgHistoryFileUnreadable, "ss"},
                                                        {msgHistoryExported, "ds"},
                                                        {msgHistoryExportFailed, "ss"},
                                                        {msgImageSha256Differs, "sss"},
                                                        {msgImageNotApproved, "ss"},
                                                        {msgImageRevoked, "ssss"},
                                                        {msgApprovalsUnknown, "ss"},
                                                        {msgApprovalsNeedServer, "ss"},
                                                        {msgApprovalsNeedServerAsSet, "sss"},
                                                        {195, "ss"},  // MsgImageFileUnreadable
                                                        {msgExpectSha256Invalid, "ss"},
                                                        {msgApprovalCopyUsed, "sssd"},
                                                        {msgHistoryRequired, "s"},
                                                        {msgLogOnlyDevice, "s"},
                                                        {msgLogFolderNotOpened, "s"},
                                                        {msgImageOriginHint, "ss"},
                                                        {msgRecordedWithImage, "ss"},
                                                        {msgDeviceHistory, "s"},
                                                        {NodeOfAnotherDeviceMessage, "sss"},
                                                        {NodeOfNoDeviceMessage, "s"},
                                                        {DeviceUnboundMessage, "sss"},
                                                        {DeviceClaimedMessage, "sss"},
                                                        {msgApprovalCopyTooOld, "sssss"},
                                                        {msgServerIdentityUnchecked, "ss"},
                                                        {MessageSlowLatencyTimer, "ssdds"},
                                                        {MsgUpdateButtonName, "s"},
                                                        {MsgProgressName, "s"},
                                                        {MsgBatchEnded, "dd"},
                                                        {MsgWaitingCount, "d"},
                                                        {MsgReplugCount, "d"},
                                                        {MsgLeftAsCurrent, "s"},
                                                        {MsgWrongSizeOfFile, "s"}};

TEST(CatalogueFormat, BothLanguagesTakeTheValuesCallersPass) {
  // Walks the whole catalogue and not just the table, so a message that takes values but has no
  // entry fails until one is added.
  for (int index = 0; index < MessageCount; ++index) {
    const auto it = ExpectedConversions.find(index);
    // No entry means no values: the expected letters are empty, and a stray percent sign in such a
    // text is reported.
    const std::string expected = it == ExpectedConversions.end() ? "" : it->second;
    for (const int language : {LanguageRussian, LanguageEnglish}) {
      // Names the language and message in each failure, which the loops would otherwise leave
      // unclear.
      SCOPED_TRACE(testing::Message() << "language " << language << ", message " << index);
      const char* format = MessageText(language, index);
      // Fatal, because the arguments below are built from the expected letters and would not suit
      // a format that takes others.
      ASSERT_EQ(Conversions(format), expected);

      // The number and types of the values are known only at run time, so they are gathered in a
      // store instead of being passed directly. The store keeps its own copy of each string, so
      // the temporaries pushed below may go away.
      fmt::dynamic_format_arg_store<fmt::printf_context> args;
      for (const char letter : expected) {
        if (letter == 'd') {
          args.push_back(42);
        } else if (letter == 'X') {
          // Unsigned, as callers pass it, and with eight distinct digits, so the check below can
          // recognise it in the text.
          args.push_back(std::uint32_t{0x1234ABCD});
        } else {
          args.push_back(std::string("value"));
        }
      }
      std::string text;
      // Formats through fmt directly, because the arguments exist only as a store. A value that
      // does not suit its conversion throws here.
      ASSERT_NO_THROW(text = fmt::vsprintf(fmt::string_view(format), args));
      // None of the sample values contains a percent sign, so one left in the result would come
      // from the format itself.
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
      // The table writes the letter in upper case and Conversions keeps case, so the digits must
      // come out as "1234ABCD", not in lower case.
      if (expected.find('X') != std::string::npos) {
        EXPECT_NE(text.find("1234ABCD"), std::string::npos) << text;
      }
      // One occurrence is enough to pass, even for a message that takes several texts.
      if (expected.find('s') != std::string::npos) {
        EXPECT_NE(text.find("value"), std::string::npos) << text;
      }
    }
  }
}

TEST(CatalogueFormat, ElapsedTimeFormatsAreTheListedOnes) {
  // Taking an integer first is not enough to be listed: message 51 takes two and is absent,
  // because the rule is the exact opening "(% 6d)".
  const std::set<int> expected = {5, 23, 25, 53, 54, 57, 58, 59, 60, 61, 62, 63, 64, 65, 97};
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    // Collected afresh for each language, so a field missing from one translation is not hidden by
    // the other.
    std::set<int> found;
    for (int index = 0; index < MessageCount; ++index) {
      // Compares the raw format, not the formatted text, so "(%6d)" without the blank flag would
      // not count.
      if (std::string_view(MessageText(language, index)).starts_with("(% 6d)")) {
        found.insert(index);
      }
    }
    // Comparing whole sets catches both a listed message that lost the field and an unlisted one
    // that gained it. The check is not fatal, so both languages are reported in one run.
    EXPECT_EQ(found, expected) << "language " << language;
  }
}

}  // namespace
