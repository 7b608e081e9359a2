// SPDX-License-Identifier: Apache-2.0
// Checking firmware images and cutting them into a block, on images made by
// the image builder and then changed where a fault would show.
#include "firmware/FirmwareImage.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/DateTime.h"
#include "firmware/FirmwareImageBuilder.h"
#include "messages/Language.h"

namespace {

using namespace std::string_view_literals;

// Makes a body whose pattern does not simply repeat every 256 bytes, so data copied from a wrong
// offset shows up. Byte 0 is 0, byte 1 is 7, and byte 256 is 1 because of the i / 251 term.
std::vector<std::uint8_t> Body(std::size_t size) {
  std::vector<std::uint8_t> body(size);
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  return body;
}

// An exact-size copy: a read past the end then lands outside the allocation,
// where AddressSanitizer sees it.
std::vector<std::uint8_t> Exact(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

// Writes the low byte first, as the image stores its numbers. The caller must leave room for two
// bytes; nothing is checked here.
void PutU16(std::vector<std::uint8_t>& image, std::size_t offset, std::uint16_t value) {
  image[offset] = static_cast<std::uint8_t>(value);
  image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Low byte first as well: 0x80011198, the size word of a dated image of 70,040 bytes, is stored as
// 98 11 01 80. Changing the size word changes the checksummed bytes, so tests that want a valid
// checksum call StoreFirmwareImageChecksum afterwards.
void PutU32(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Runs the parser in English and collects the lines it logs. Version and Blocks keep their
// contents from one Parse to the next within a test, which lets tests see what a load replaces,
// appends or leaves alone; Lines starts empty at each call.
class FirmwareImage : public testing::Test {
 protected:
  void SetUp() override {
    SavedLanguage = CurrentLanguage;
    CurrentLanguage = LanguageEnglish;
  }
  void TearDown() override { CurrentLanguage = SavedLanguage; }

  // The image is taken by value because the parser zeroes the checksum field in the buffer it is
  // given. With a copy, a test can parse the same image twice.
  bool Parse(std::vector<std::uint8_t> image) {
    Lines.clear();
    return ParseFirmwareImage(image, Version, Blocks,
                              [this](const std::string& line) { Lines.push_back(line); });
  }

  // The expected log when exactly one message appears. Comparing it with Lines also proves that
  // nothing else was logged.
  static std::vector<std::string> Only(int message) {
    return {MessageText(LanguageEnglish, message)};
  }

  int SavedLanguage = 0;
  TFirmwareVersion Version;
  TFirmwareBlockList Blocks;
  std::vector<std::string> Lines;
};

TEST_F(FirmwareImage, LoadsVersionDateAndBody) {
  const auto body = Body(1000);
  const auto image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", body);
  // 40 = 8 header bytes + 11 of version text + 2 of date length + 19 of date text.
  ASSERT_EQ(image.size(), 40u + body.size());
  EXPECT_EQ(image[3], 0x80) << "bit 31 set, the length below it";
  ASSERT_TRUE(Parse(image));
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Version.FormatVersion(), "NXSV-10.71;");
  EXPECT_EQ(Version.FormatDate(), "08-04-2019 15:26:20");
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0]->Address, -1);
  EXPECT_EQ(Blocks[0]->Size, body.size());
  EXPECT_EQ(Blocks[0]->Data, body);
}

TEST_F(FirmwareImage, ZeroesTheChecksumFieldOfItsCopy) {
  auto image = BuildFirmwareImage("NXSV-10.71;", std::nullopt, Body(10));
  // If the stored checksum happened to be 0, the checks below would prove nothing.
  ASSERT_TRUE(image[4] != 0 || image[5] != 0);
  // Called directly, since Parse would let only its own copy be changed.
  ASSERT_TRUE(ParseFirmwareImage(image, Version, Blocks, {}));
  EXPECT_EQ(image[4], 0);
  EXPECT_EQ(image[5], 0);
}

TEST_F(FirmwareImage, WithoutDateBitTheBodyFollowsTheVersion) {
  const auto body = Body(300);
  const auto image = BuildFirmwareImage("NXSV-2.05 beta", std::nullopt, body);
  ASSERT_EQ(image.size(), 8u + 14u + body.size());
  EXPECT_EQ(image[3] & 0x80, 0);
  Version.Date = 1234.5;  // a date from an earlier load must not survive
  ASSERT_TRUE(Parse(image));
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Version.Date, 0);
  EXPECT_EQ(Version.FormatDate(), "unknown");
  EXPECT_EQ(Blocks.at(0)->Data, body);
}

TEST_F(FirmwareImage, EmptyBodyGivesAnEmptyBlock) {
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-1.0", std::nullopt, {})));
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0]->Size, 0u);
}

TEST_F(FirmwareImage, AppendsToTheList) {
  const auto image = BuildFirmwareImage("NXSV-1.0", std::nullopt, Body(5));
  ASSERT_TRUE(Parse(image));
  // The second load adds its block behind the first; emptying the list between loads is up to the
  // caller.
  ASSERT_TRUE(Parse(image));
  EXPECT_EQ(Blocks.size(), 2u);
}

// One byte changed at `offset` of an image of 70,040 bytes: only its first
// 70,040 - 65,536 = 4,504 bytes are checksummed.
struct TChangedByteCase {
  const char* Name;
  std::size_t Offset;
  bool Loads;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TChangedByteCase& c, std::ostream* os) {
  *os << c.Name;
}

// The parameter comes in through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class FirmwareImageChangedByte : public FirmwareImage,
                                 public testing::WithParamInterface<TChangedByteCase> {};

TEST_P(FirmwareImageChangedByte, FailsOnlyInsideTheChecksummedRange) {
  const auto body = Body(70000);
  auto image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", body);
  ASSERT_EQ(image.size(), 70040u);
  const std::size_t offset = GetParam().Offset;
  // Flipping one bit shifts a 16-bit word by 64 or 16,384. Neither is a multiple of 65,535, so the
  // end-around sum cannot stay the same by chance.
  image[offset] ^= 0x40;
  EXPECT_EQ(Parse(image), GetParam().Loads);
  if (GetParam().Loads) {
    EXPECT_TRUE(Lines.empty());
    ASSERT_EQ(Blocks.size(), 1u);
    // The header takes 40 bytes, so image offset 4504 is body byte 4464.
    EXPECT_EQ(Blocks[0]->Data[offset - 40], body[offset - 40] ^ 0x40) << "body copied as changed";
  } else {
    EXPECT_EQ(Lines, Only(33));
    EXPECT_TRUE(Blocks.empty());
  }
}

// The rows sit on the edges: 4503 is the last byte summed and 4504 the first one left out. A
// changed checksum field fails too, because the stored value no longer matches the computed one.
INSTANTIATE_TEST_SUITE_P(FirmwareImage, FirmwareImageChangedByte,
                         testing::Values(TChangedByteCase{"StoredChecksumLow", 4, false},
                                         TChangedByteCase{"StoredChecksumHigh", 5, false},
                                         TChangedByteCase{"VersionText", 10, false},
                                         TChangedByteCase{"DateText", 30, false},
                                         TChangedByteCase{"FirstBodyByte", 40, false},
                                         TChangedByteCase{"LastChecksummedByte", 4503, false},
                                         TChangedByteCase{"FirstByteAfterTheRange", 4504, true},
                                         TChangedByteCase{"LastByte", 70039, true}),
                         [](const testing::TestParamInfo<TChangedByteCase>& info) {
                           return info.param.Name;
                         });

TEST_F(FirmwareImage, ImageOf65536BytesIsCheckedOverNoBytes) {
  const std::string version = "NXSV-10.71;";
  // The count of summed bytes is the low 16 bits of the length. 8 + 11 + 65,517 = 65,536 leaves 0,
  // so the sum is 0 whatever the image holds.
  const std::size_t bodySize = 65536 - 8 - version.size();
  auto image = BuildFirmwareImage(version, std::nullopt, Body(bodySize));
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(image[4], 0);
  EXPECT_EQ(image[5], 0);
  image[100] ^= 0xFF;
  image[8] = 'M';  // even the version text is outside the sum
  EXPECT_TRUE(Parse(image));
  EXPECT_EQ(Version.Family, "MXSV");

  // The checksum is still compared: a stored 1 against a computed 0 fails.
  image[4] = 1;
  EXPECT_FALSE(Parse(image));
  EXPECT_EQ(Lines, Only(33));
}

TEST_F(FirmwareImage, BitThirtyIsPartOfTheLength) {
  auto image = BuildFirmwareImage("NXSV-1.0", std::nullopt, Body(20));
  // Bit 31 alone is a flag. With bit 30 set, the length reads as 0x40000000 + 36 and cannot match
  // the 36 bytes present.
  PutU32(image, 0, static_cast<std::uint32_t>(image.size()) | 0x40000000u);
  // The size word is part of the sum, so the checksum is made again after the change; the length
  // is then the one thing wrong.
  StoreFirmwareImageChecksum(image);
  EXPECT_FALSE(Parse(image));
  EXPECT_EQ(Lines, Only(34));
}

struct TSizeCase {
  const char* Name;
  long SizeWordDelta;  // added to the true length in the size word
  long LengthDelta;    // bytes added to (or cut from) the end
};

void PrintTo(const TSizeCase& c, std::ostream* os) {
  *os << c.Name;
}

class FirmwareImageWrongSize : public FirmwareImage,
                               public testing::WithParamInterface<TSizeCase> {};

TEST_P(FirmwareImageWrongSize, IsRefusedWithMessage34) {
  auto image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", Body(100));
  const auto length = static_cast<long>(image.size());
  // The checksum is not renewed here, so a changed size word also spoils it. Message 34 alone is
  // still expected, which means that the length is checked first and ends the parse.
  PutU32(image, 0, static_cast<std::uint32_t>(length + GetParam().SizeWordDelta) | 0x80000000u);
  image.resize(static_cast<std::size_t>(length + GetParam().LengthDelta), 0);
  image.shrink_to_fit();
  EXPECT_FALSE(Parse(image));
  EXPECT_EQ(Lines, Only(34));
  EXPECT_TRUE(Blocks.empty());
}

// The intact image is 40 + 100 = 140 bytes long, so a delta of -140 makes the size word zero apart
// from the date flag.
INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, FirmwareImageWrongSize,
    testing::Values(TSizeCase{"SizeWordOneMore", 1, 0}, TSizeCase{"SizeWordOneLess", -1, 0},
                    TSizeCase{"FileOneByteLonger", 0, 1}, TSizeCase{"FileOneByteShorter", 0, -1},
                    TSizeCase{"SizeWordZero", -140, 0}),
    [](const testing::TestParamInfo<TSizeCase>& info) { return info.param.Name; });

TEST_F(FirmwareImage, ShorterThanTheHeaderIsRefusedWithoutReadingPastIt) {
  const auto full = BuildFirmwareImage("", std::nullopt, {});
  ASSERT_EQ(full.size(), 8u);
  for (std::size_t size = 0; size < 8; ++size) {
    auto image = Exact(full, size);
    // Below four bytes there is no room for a size word. From four to seven the word is made to
    // agree with the size, so the refusal must come from the minimum of 8 bytes.
    if (size >= 4) {
      PutU32(image, 0, static_cast<std::uint32_t>(size));  // a size word that agrees
    }
    EXPECT_FALSE(Parse(image)) << size;
    EXPECT_EQ(Lines, Only(34)) << size;
  }
}

TEST_F(FirmwareImage, HeaderOnlyImageWithEmptyVersionTextIsRefusedByParse) {
  // The layout is in order, with a matching length and checksum; the empty version text is what
  // gets refused, and that happens without a log line.
  EXPECT_FALSE(Parse(BuildFirmwareImage("", std::nullopt, {})));
  EXPECT_TRUE(Lines.empty());
}

// Images whose length fields run past the end; each has a matching size word
// and checksum, so only the field check can stop it.
struct TOverrunCase {
  const char* Name;
  bool DateBit;
  std::uint16_t VersionLength;
  std::optional<std::uint16_t> DateLength;  // written right after the version text
  std::size_t Size;
};

void PrintTo(const TOverrunCase& c, std::ostream* os) {
  *os << c.Name;
}

class FirmwareImageOverrun : public FirmwareImage,
                             public testing::WithParamInterface<TOverrunCase> {};

TEST_P(FirmwareImageOverrun, IsRefusedWithMessage34) {
  const TOverrunCase& c = GetParam();
  // The filler is nonzero, so a length field read from bytes that were never set gives a large
  // number rather than 0.
  std::vector<std::uint8_t> image(c.Size, 'x');
  PutU32(image, 0, static_cast<std::uint32_t>(c.Size) | (c.DateBit ? 0x80000000u : 0u));
  PutU16(image, 6, c.VersionLength);
  if (c.DateLength) {
    // Rows without a date length leave this out because the field would not fit: the version text
    // ends at 8 + 2 = 10, and those images are 10 and 11 bytes long.
    PutU16(image, 8 + c.VersionLength, *c.DateLength);
  }
  // This comes after the last change to the image, or the checksum would fail before the fields
  // are looked at.
  StoreFirmwareImageChecksum(image);
  EXPECT_FALSE(Parse(image));
  EXPECT_EQ(Lines, Only(34));
  EXPECT_TRUE(Blocks.empty());
}

// The rows miss by as little and as much as they can. A version length of 3 needs 8 + 3 = 11 bytes
// of 10, and a date length of 5 needs 8 + 2 + 2 + 5 = 17 of 16. A length of 0xFFFF added to an
// offset must not wrap in 16 bits: 8 + 65,535 would become 7 and seem to fit.
INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, FirmwareImageOverrun,
    testing::Values(TOverrunCase{"VersionOneByteTooLong", false, 3, std::nullopt, 10},
                    TOverrunCase{"VersionLengthMaximal", false, 0xFFFF, std::nullopt, 8},
                    TOverrunCase{"NoRoomForDateLength", true, 2, std::nullopt, 10},
                    TOverrunCase{"HalfADateLength", true, 2, std::nullopt, 11},
                    TOverrunCase{"DateOneByteTooLong", true, 2, std::uint16_t{5}, 16},
                    TOverrunCase{"DateLengthMaximal", true, 0, std::uint16_t{0xFFFF}, 12}),
    [](const testing::TestParamInfo<TOverrunCase>& info) { return info.param.Name; });

TEST_F(FirmwareImage, FieldsThatExactlyFillTheImageLoad) {
  // Version text to the last byte, no date: an empty body.
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-1.0", std::nullopt, {})));
  // Date text to the last byte.
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-1.0", "08.04.2019 15:26:20", {})));
  EXPECT_EQ(Version.FormatDate(), "08-04-2019 15:26:20");
  // Empty date text: present but unreadable.
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-1.0", "", Body(3))));
  // The date flag is set, so an empty text counts as a bad date and is logged. An image without
  // the flag logs nothing.
  EXPECT_EQ(Lines, Only(32));
}

class FirmwareImageBadDate : public FirmwareImage,
                             public testing::WithParamInterface<std::string_view> {};

TEST_P(FirmwareImageBadDate, LogsMessage32AndStillLoads) {
  const auto body = Body(64);
  Version.Date = 1234.5;
  // A bad date does not stop the load. The old date must still be cleared to 0, or FormatDate
  // would print it as if it belonged to this image.
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-10.71;", GetParam(), body)));
  EXPECT_EQ(Lines, Only(32));
  EXPECT_EQ(Version.Date, 0);
  EXPECT_EQ(Version.FormatDate(), "unknown");
  EXPECT_EQ(Version.FormatVersion(), "NXSV-10.71;");
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0]->Data, body);
}

// Numbers too large for their field must be refused before they are narrowed, since the low bits
// of some rows form a valid date. The last row needs the sv suffix: a plain literal would end at
// the zero byte and lose the rest of the text.
INSTANTIATE_TEST_SUITE_P(FirmwareImage, FirmwareImageBadDate,
                         testing::Values("08.04.2019",                // fewer than six numbers
                                         "08.04.2019 15:26",          //
                                         "08/04/2019 15:26:20",       //
                                         "31.02.2019 10:00:00",       // no such day
                                         "29.02.2019 10:00:00",       //
                                         "08.13.2019 10:00:00",       //
                                         "00.04.2019 10:00:00",       //
                                         "08.04.0 10:00:00",          // year 0
                                         "08.04.10000 10:00:00",      //
                                         "08.04.2019 24:00:00",       //
                                         "08.04.2019 15:60:00",       //
                                         "08.04.2019 15:26:60",       //
                                         "08.04.70000 15:26:20",      // over 65535
                                         "08.04.67555 15:26:20",      // 2019 + 65536
                                         "8.4.4294969315 15:26:20",   // 2019 + 2^32
                                         "65544.04.2019 15:26:20",    // 8 + 65536
                                         "-1.04.2019 15:26:20",       // negative
                                         "08\0.04.2019 15:26:20"sv))  // ends at the zero
;

TEST_F(FirmwareImage, DateTextAsScanfReadsIt) {
  for (const char* text :
       {"8.4.2019 15:26:20", "08.04.2019     15:26:20", "08.04.2019\n15:26:20",
        " 08. 04. 2019 15:26:20", "08.04.2019 15:26:20 build 7", "08.04.2019 +15:26:+20"}) {
    // As scanf does, the reader skips white space before a number, accepts a plus sign and ignores
    // what follows the sixth number.
    ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-10.71;", text, {})));
    EXPECT_TRUE(Lines.empty()) << text;
    EXPECT_EQ(Version.FormatDate(), "08-04-2019 15:26:20") << text;
  }
}

TEST_F(FirmwareImage, RejectedVersionTextFailsWithoutMessage) {
  Version.Version = 1071;
  EXPECT_FALSE(Parse(BuildFirmwareImage("firmware", "08.04.2019 15:26:20", Body(10))));
  EXPECT_TRUE(Lines.empty());
  EXPECT_TRUE(Blocks.empty());
  // A refused text still empties Family while the number keeps its old value, so after a failure
  // the record is a mixture and not the previous version.
  EXPECT_EQ(Version.Family, "");
  EXPECT_EQ(Version.Version, 1071);
}

TEST_F(FirmwareImage, VersionTextEndsAtAZeroByte) {
  // The sv suffix carries all 16 bytes into the image, so its length field counts the zero and
  // "junk" as well; the parser still stops at the zero.
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-10.71;\0junk"sv, std::nullopt, Body(4))));
  EXPECT_EQ(Version.Suffix, ";");
}

TEST_F(FirmwareImage, BodyUpToTheBlockLimitLoads) {
  const auto body = Body(MaxFirmwareBlockSize);
  ASSERT_TRUE(Parse(BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", body)));
  EXPECT_EQ(Blocks.at(0)->Size, MaxFirmwareBlockSize);
  EXPECT_EQ(Blocks.at(0)->Data, body);
}

TEST_F(FirmwareImage, BodyOverTheBlockLimitThrowsAfterTheVersionIsRead) {
  std::vector<std::uint8_t> image =
      BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", Body(MaxFirmwareBlockSize + 1));
  // The version is stored before the block is made. A caller that catches the exception therefore
  // holds the new version with no block to go with it.
  EXPECT_THROW(ParseFirmwareImage(image, Version, Blocks, {}), EFirmwareBlockTooBig);
  EXPECT_TRUE(Blocks.empty());
  EXPECT_EQ(Version.FormatVersion(), "NXSV-10.71;");
}

TEST_F(FirmwareImage, MessagesFollowTheCurrentLanguage) {
  auto image = BuildFirmwareImage("NXSV-10.71;", std::nullopt, Body(10));
  // The body starts at 8 + 11 = 19, so this changes its second byte, which lies within the sum.
  image[20] ^= 1;
  CurrentLanguage = LanguageRussian;
  EXPECT_FALSE(Parse(image));
  EXPECT_EQ(Lines, std::vector<std::string>{"Ошибка контрольной суммы файла прошивки"});
}

TEST_F(FirmwareImage, WorksWithoutASink) {
  auto image = BuildFirmwareImage("NXSV-10.71;", "31.02.2019 10:00:00", Body(10));
  // This image logs message 32 and goes on, the next one fails with message 34. An empty sink must
  // be tolerated on both paths.
  EXPECT_TRUE(ParseFirmwareImage(image, Version, Blocks, {}));
  image = {1, 2, 3};
  EXPECT_FALSE(ParseFirmwareImage(image, Version, Blocks, {}));
}

}  // namespace
