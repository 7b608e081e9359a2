// SPDX-License-Identifier: Apache-2.0
// Lookups in the message catalogue: the defined answers outside the table,
// the shape of the texts, and lookups before the catalogue is filled.
#include <climits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "messages/Language.h"

namespace {

// Taken during static initialisation, before main() and before any fill: a
// table built at run time could still be empty here.
const std::string EarlyEnglish = MessageText(LanguageEnglish, 24);
// A second index in the other language, so that both languages are read this early.
const std::string EarlyRussian = MessageText(LanguageRussian, 44);

struct TFallbackCase {
  int Language;
  int Index;
  const char* Expected;
};

class MessageTextFallback : public testing::TestWithParam<TFallbackCase> {};

TEST_P(MessageTextFallback, AnswersOutsideTheTable) {
  const TFallbackCase& c = GetParam();
  EXPECT_STREQ(MessageText(c.Language, c.Index), c.Expected);
}

// MessageCount is the first index past the end and -1 the last before the start; INT_MAX and
// INT_MIN catch a range check that overflows. A pair wrong in both ways, such as {2,
// MessageCount}, must get the language answer, so the language is judged first.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, MessageTextFallback,
    testing::Values(TFallbackCase{1, MessageCount, "Message is not defined"},
                    TFallbackCase{1, -1, "Message is not defined"},
                    TFallbackCase{1, INT_MAX, "Message is not defined"},
                    TFallbackCase{0, MessageCount, "Сообщение не определено"},
                    TFallbackCase{0, -1, "Сообщение не определено"},
                    TFallbackCase{0, INT_MIN, "Сообщение не определено"},
                    // An unknown language answers in English, whatever the index.
                    TFallbackCase{2, 0, "Language is not defined"},
                    TFallbackCase{-1, 5, "Language is not defined"},
                    TFallbackCase{2, MessageCount, "Language is not defined"},
                    TFallbackCase{INT_MAX, -1, "Language is not defined"}));

TEST(MessageText, AnswersBeforeTheCatalogueIsFilled) {
  EXPECT_EQ(EarlyEnglish, "Firmware updating is successfully completed");
  EXPECT_EQ(EarlyRussian, "Прибор");
  // Filling must succeed and leave entry 24 reading just as it did before main().
  EXPECT_TRUE(FillMessageCatalogue());
  EXPECT_STREQ(MessageText(LanguageEnglish, 24), "Firmware updating is successfully completed");
}

TEST(MessageText, FirstAndLastEntryOfEachLanguage) {
  // Catches a table shifted by one or languages swapped.
  EXPECT_STREQ(MessageText(0, 0), "Драйвер устройств FTDI не установлен.");
  // 73 is written out and does not follow MessageCount, so an entry added at the end needs these
  // lines changed too.
  EXPECT_STREQ(MessageText(0, 73), "Записывать лог в файл");
  EXPECT_STREQ(MessageText(1, 0), "FTDI device driver is not installed");
  EXPECT_STREQ(MessageText(1, 73), "Write log file");
}

// Decodes UTF-8; false on a malformed sequence.
bool DecodeUtf8(std::string_view text, std::u32string& out) {
  // After a failure, out keeps the code points decoded before the bad sequence.
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // as ASCII.
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the number of bytes that follow: 0xD0 >> 5 is 6, so one more.
    // A stray continuation byte such as 0x9E matches no pattern and gives -1.
    int extra = b < 0x80           ? 0
                : (b >> 5) == 0x6  ? 1
                : (b >> 4) == 0xE  ? 2
                : (b >> 3) == 0x1E ? 3
                                   : -1;
    // The bytes left include the lead byte, so they must exceed extra; a two-byte lead at the very
    // end leaves 1 <= 1 and fails, which keeps text[i + k] in range.
    if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
      return false;
    }
    // The mask drops the length bits: 0x1F, 0x0F or 0x07 for one, two or three following bytes.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c >> 6) != 0x2) {
        return false;
      }
      // Each following byte adds six bits: for D0 9E, 0x10 << 6 | 0x1E gives 0x41E.
      cp = cp << 6 | (c & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

TEST(MessageText, Message59EndsInCyrillicOAndKInBothLanguages) {
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    std::u32string text;
    ASSERT_TRUE(DecodeUtf8(MessageText(language, 59), text));
    // Stops the test here, as size() - 2 would wrap round on a shorter text.
    ASSERT_GE(text.size(), 2u);
    // These letters look like Latin O and K, so the code points are compared, not the look.
    EXPECT_EQ(text[text.size() - 2], U'\u041E') << "language " << language;
    EXPECT_EQ(text[text.size() - 1], U'\u041A') << "language " << language;
  }
}

TEST(MessageText, TextsAreWellFormed) {
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    for (int index = 0; index < MessageCount; ++index) {
      SCOPED_TRACE(testing::Message() << "language " << language << ", message " << index);
      const std::string_view text = MessageText(language, index);
      std::u32string decoded;
      // An assertion that ends the test, because front() and back() need a non-empty text.
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(DecodeUtf8(text, decoded));
      EXPECT_NE(text.front(), ' ');
      EXPECT_NE(text.back(), ' ');
      // Message 59 ends in Cyrillic letters in English too, as the test above requires.
      if (language == LanguageEnglish && index != 59) {
        for (const char32_t c : decoded) {
          EXPECT_LT(c, 0x80u) << "a non-ASCII letter in an English text";
        }
      }
      if (language == LanguageRussian) {
        // One Cyrillic letter is enough, since Russian texts also hold Latin names such as FTDI.
        bool cyrillic = false;
        for (const char32_t c : decoded) {
          cyrillic = cyrillic || (c >= 0x400 && c <= 0x4FF);
        }
        EXPECT_TRUE(cyrillic) << "a Russian text without Cyrillic letters";
      }
    }
  }
}

TEST(MessageText, OnlyTheDeviceColumnsEndInATab) {
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    for (int index = 0; index < MessageCount; ++index) {
      const std::string_view text = MessageText(language, index);
      // Comparing the two conditions checks both directions: 3 and 4 must end in a tab, and no
      // other text may.
      EXPECT_EQ(text.back() == '\t', index == 3 || index == 4)
          << "language " << language << ", message " << index;
    }
  }
}

}  // namespace
