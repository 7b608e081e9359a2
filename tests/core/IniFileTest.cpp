// SPDX-License-Identifier: Apache-2.0
#include "core/IniFile.h"

#include "tests/core/FifoTrap.h"
#include "tests/core/ReplaceCounter.h"
#include "tests/core/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>
#include <vector>

namespace {

// Checks TIniFile against real files in a temporary folder: what it reads, the exact bytes it
// leaves after a write, and what it refuses. A test puts raw bytes in place with Given(), works
// through a TIniFile on IniPath(), then compares Bytes() or reads the value back through the same
// object. Comparing bytes matters because reading alone would miss damage to comments, line ends
// or duplicate keys. Tables of cases drive the reading, writing and batch tests, and the fixtures
// derived from this one add only their parameter. The folder is made anew for each test, so no
// settings file exists until a test writes one.
class IniFileTest : public ::testing::Test {
 protected:
  QString PathOf(const char* name) const { return Folder.filePath(QLatin1String(name)); }
  QString IniPath() const { return PathOf("NXFWLoader.ini"); }
  void Given(const QByteArray& bytes) const { WriteFileBytes(IniPath(), bytes); }
  QByteArray Bytes() const { return ReadFileBytes(IniPath()); }

  QTemporaryDir Folder;
};

// Names, duplicates and quoting as the settings reader sees them; the same
// file with LF and with CRLF line ends.
const char SampleIni[] =
    "; remembered settings\n"
    "Orphan=before any section\n"
    "[COMMON]\n"
    "Language=english\n"
    "  MainForm = 1,2,3  \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Mixed=\"x'\n"
    "Inner=a\"b\"\n"
    "Empty=\n"
    "LastFile=first\n"
    "lastfile=second\n"
    "not a key line\n"
    ";Commented=yes\n"
    "[common]\n"
    "Extra=in the duplicate section\n"
    "[ FILES ]\n"
    "0=a.eraw\n"
    "1=\n"
    "2=b.eraw\n";

struct TReadCase {
  const char* Section;
  const char* Key;
  // The text "<default>" here means that the lookup must fail, since the tests pass it as the
  // default. An empty string means that the key is present with an empty value.
  const char* Expected;
};

// Only the first section of a name is searched, so Extra, which stands in the second [common],
// gives the default, as does Orphan, which stands before any header. Blanks around the names asked
// for do not count, nor does letter case. Quotes come off only as a matching pair around the whole
// value: 'x' gives x, while "x' and a"b" stay as they are.
const TReadCase ReadCases[] = {
    {"COMMON", "Language", "english"},
    {"common", "LANGUAGE", "english"},
    {"  COMMON ", " Language\t", "english"},
    {"COMMON", "MainForm", "1,2,3"},
    {"COMMON", "Quoted", "  spaced  "},
    {"COMMON", "Single", "x"},
    {"COMMON", "Mixed", "\"x'"},
    {"COMMON", "Inner", "a\"b\""},
    {"COMMON", "Empty", ""},
    {"COMMON", "LastFile", "first"},
    {"COMMON", "Extra", "<default>"},
    {"COMMON", "Commented", "<default>"},
    {"COMMON", "Orphan", "<default>"},
    {"COMMON", "Missing", "<default>"},
    {"FILES", "2", "b.eraw"},
    {"files", "1", ""},
    {"NOSUCH", "Language", "<default>"},
};

class IniReadTest : public IniFileTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    QByteArray text(SampleIni);
    // The sample is written with bare LF ends, so the "\n" run leaves it alone and the "\r\n" run
    // turns each end into CRLF. A CRLF typed into the sample itself would come out with two
    // carriage returns in the second run.
    text.replace("\n", GetParam());
    Given(text);
  }
};

TEST_P(IniReadTest, ValuesFollowTheProfileRules) {
  const TIniFile ini(IniPath());
  for (const TReadCase& c : ReadCases) {
    EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                             QStringLiteral("<default>")),
              QString::fromUtf8(c.Expected))
        << c.Section << "/" << c.Key;
  }
}

TEST_P(IniReadTest, KeyExistsCountsAnEmptyValueAsPresent) {
  const TIniFile ini(IniPath());
  EXPECT_TRUE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("Empty")));
  EXPECT_TRUE(ini.KeyExists(QStringLiteral("common"), QStringLiteral("language")));
  // Extra does exist in the file, but under the second [common]. Finding it would mean that
  // sections of the same name are merged.
  EXPECT_FALSE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("Extra")));
  EXPECT_FALSE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("Missing")));
  EXPECT_FALSE(ini.KeyExists(QStringLiteral("NOSUCH"), QStringLiteral("Language")));
}

TEST_P(IniReadTest, SectionKeysComeInFileOrderOnce) {
  const TIniFile ini(IniPath());
  // Key 1 has an empty value and is still listed, in its place between 0 and 2.
  EXPECT_EQ(ini.ReadSectionKeys(QStringLiteral("files")),
            (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
  // The list keeps the first spelling, LastFile, and drops the later lastfile. The line without
  // "=", the commented line and the keys of the second [common] do not appear.
  EXPECT_EQ(
      ini.ReadSectionKeys(QStringLiteral("COMMON")),
      (QStringList{QStringLiteral("Language"), QStringLiteral("MainForm"), QStringLiteral("Quoted"),
                   QStringLiteral("Single"), QStringLiteral("Mixed"), QStringLiteral("Inner"),
                   QStringLiteral("Empty"), QStringLiteral("LastFile")}));
  EXPECT_TRUE(ini.ReadSectionKeys(QStringLiteral("NOSUCH")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniReadTest, ::testing::Values("\n", "\r\n"));

TEST_F(IniFileTest, MissingFileReadsDefaults) {
  const TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"),
                           QStringLiteral("Russian")),
            QStringLiteral("Russian"));
  EXPECT_FALSE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("Language")));
  EXPECT_TRUE(ini.ReadSectionKeys(QStringLiteral("FILES")).isEmpty());
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(QFile::exists(IniPath()));
}

// A whole section in one reading answers as key-by-key reading does: file
// order, the first of duplicate names (in any case), values unquoted.
TEST_F(IniFileTest, ASectionReadWholeAnswersAsItsKeysReadOneByOne) {
  Given(
      "[PORTS]\r\n1-1.1 = Slot A\r\nLOC:0x3=\"Slot B \"\r\n1-1.1=later\r\n"
      "loc:0X3=later\r\n; note\r\n1-1.2='Slot C'\r\n[OTHER]\r\nx=y\r\n");
  const TIniFile ini(IniPath());
  const auto section = ini.ReadSection(QStringLiteral("ports"));
  // Five key lines shrink to three names: the second 1-1.1 repeats the first exactly, and loc:0X3
  // repeats LOC:0x3 in another case. The check is fatal because section[1] is indexed further
  // down.
  ASSERT_EQ(section.size(), 3u);
  QStringList names;
  for (const auto& [name, value] : section) {
    names << name;
    // The section is asked for as "ports" above and as "PORTS" here, so both ways of reading must
    // ignore its letter case. The default "-" equals none of the stored values, so a name that is
    // listed but not found shows up as a mismatch.
    EXPECT_EQ(value, ini.ReadString(QStringLiteral("PORTS"), name, QStringLiteral("-")))
        << name.toStdString();
  }
  EXPECT_EQ(names, (QStringList{"1-1.1", "LOC:0x3", "1-1.2"}));
  // The blank before the closing quote belongs to the value. Trimming after the quotes are taken
  // off would lose it.
  EXPECT_EQ(section[1].second, QStringLiteral("Slot B "));
  EXPECT_EQ(ini.ReadSectionKeys(QStringLiteral("PORTS")), names);
  EXPECT_TRUE(ini.ReadSection(QStringLiteral("NONE")).empty());
}

// Read key after key, an unchanged file is read once; changed in any way
// (rewritten in place, at the same size, or replaced), it is read afresh.
TEST_F(IniFileTest, AChangedFileIsReadAfresh) {
  // Sets the access and modification times one minute back. The in-place write below then moves
  // the modification time by about a minute; without this, both writes could fall within one tick
  // of the file system's clock and look the same. An ASSERT in the lambda leaves only the lambda,
  // not the test.
  const auto aged = [this] {
    const timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(IniPath()).constData(), times, 0), 0);
  };
  Given("[COMMON]\r\nLanguage=aaaa\r\n");
  aged();
  const TIniFile ini(IniPath());
  const QString section = QStringLiteral("COMMON");
  const QString key = QStringLiteral("Language");
  EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("aaaa"));
  EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("aaaa"));
  {
    // In place, the same size: only its times tell.
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Offset 19 is the first byte of the value: "[COMMON]" with its CRLF takes 10 bytes and
    // "Language=" another 9. The four bytes written then cover "aaaa" exactly and the size stays
    // the same.
    ASSERT_TRUE(file.seek(19));
    // QFile buffers this write. The bytes reach the file when the object is destroyed at the end
    // of the block, so the block must close before the next ReadString.
    file.write("bbbb");
  }
  EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("bbbb"));
  Given("[COMMON]\r\nLanguage=cccc\r\n");
  EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("cccc"));
  // The write goes through a second TIniFile, so the object under test can learn of it only from
  // the file, not from its own state.
  ASSERT_TRUE(TIniFile(IniPath()).WriteString(section, key, QStringLiteral("dddd")));
  EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("dddd"));
}

TEST_F(IniFileTest, Utf8MarkAndTextAreRead) {
  // The byte-order mark stands directly before the first header. If it were taken as part of that
  // line, [COMMON] would not be found and the empty default would come back.
  Given("\xEF\xBB\xBF[COMMON]\r\nLastFile=/home/\xD0\xB8\xD0\xBC\xD1\x8F/fw.eraw\r\n");
  const TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("LastFile"), QString()),
            QStringLiteral("/home/имя/fw.eraw"));
}

// Writes: the file before, one write, the exact bytes after.
struct TWriteCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores, as GoogleTest demands of parameter names.
  const char* Name;
  const char* Before;  // nullptr: no file
  const char* Section;
  const char* Key;
  const char* Value;
  const char* After;
};

// A line that is written ends in CRLF even in an LF file, while the other lines keep their own
// ends. A known key keeps the file's spelling: writing KEY=9 over "key=1" gives "key=9", but
// indentation and a trailing note on that line are lost. A new key goes right after the section's
// last key, so z=3 lands after x=1 and before "; about B"; in a section without keys it goes right
// under the header. A last line without an end first gets a CRLF, or the new text would run on
// from it.
const TWriteCase WriteCases[] = {
    {"NewFileIsCreated", nullptr, "COMMON", "Language", "", "[COMMON]\r\nLanguage=\r\n"},
    {"ExistingKeyRewrittenInPlaceWithFileSpelling", "[A]\nkey=1\nother=2\n", "a", "KEY", "9",
     "[A]\nkey=9\r\nother=2\n"},
    {"IndentedKeyLineReplacedWhole", "[A]\n  k = old value ; note\r\nz=1\n", "A", "k", "new",
     "[A]\nk=new\r\nz=1\n"},
    {"NewKeyAfterLastKeyOfItsSection", "[A]\r\nx=1\r\n; about B\r\n\r\n[B]\r\ny=2\r\n", "A", "z",
     "3", "[A]\r\nx=1\r\nz=3\r\n; about B\r\n\r\n[B]\r\ny=2\r\n"},
    {"NewKeyInSectionWithoutKeys", "[A]\n; nothing yet\n[B]\n", "A", "k", "v",
     "[A]\nk=v\r\n; nothing yet\n[B]\n"},
    {"NewKeyAfterLastLineWithoutLineEnd", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\r\ny=2\r\n"},
    {"NewSectionAppended", "[A]\nx=1\n", "FILES", "0", "a.eraw",
     "[A]\nx=1\n[FILES]\r\n0=a.eraw\r\n"},
    {"NewSectionAfterLastLineWithoutLineEnd", "; only a comment", "S", "k", "v",
     "; only a comment\r\n[S]\r\nk=v\r\n"},
    {"FirstOfDuplicateKeysRewritten", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\r\nk=2\n"},
    {"FirstOfDuplicateSectionsWritten", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "k", "3",
     "[A]\nx=1\nk=3\r\n[B]\n[a]\nk=2\n"},
    {"NamesTrimmedOnWrite", "[COMMON]\nLanguage=x\n", " COMMON ", " language ", "",
     "[COMMON]\nLanguage=\r\n"},
    {"EverythingElseKeptByteForByte",
     "\xEF\xBB\xBF; header\r\n\r\n[COMMON]\nLastFile=old\r\n\tjunk \xFF\xFE line\r\r\n"
     "[FILES]\n0=a\n",
     "COMMON", "LastFile", "/home/имя/new.eraw",
     "\xEF\xBB\xBF; header\r\n\r\n[COMMON]\nLastFile=/home/\xD0\xB8\xD0\xBC\xD1\x8F/new.eraw\r\n"
     "\tjunk \xFF\xFE line\r\r\n[FILES]\n0=a\n"},
};

// GoogleTest finds this overload through the namespace of the type and uses it to show the
// parameter. Without it, the case would be printed as a dump of the struct's bytes.
void PrintTo(const TWriteCase& c, std::ostream* out) {
  *out << c.Name;
}

class IniWriteTest : public IniFileTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(IniWriteTest, WritesExactBytes) {
  const TWriteCase& c = GetParam();
  if (c.Before != nullptr)
    Given(c.Before);
  TIniFile ini(IniPath());
  ASSERT_TRUE(ini.WriteString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                              QString::fromUtf8(c.Value)));
  EXPECT_EQ(Bytes(), QByteArray(c.After));
  // Read through the object that has just written, so an answer remembered from before the write
  // would be caught here.
  EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                           QStringLiteral("<default>")),
            QString::fromUtf8(c.Value));
  // Only the settings file is left in the folder: no temporary file.
  EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("NXFWLoader.ini")});
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(WriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IniFileTest, SettingsRoundTripKeepsFileOrderAndOldKeys) {
  Given("[FILES]\r\n0=a.eraw\r\n1=\r\n2=b.eraw\r\n");
  TIniFile ini(IniPath());
  ASSERT_TRUE(
      ini.WriteString(QStringLiteral("FILES"), QStringLiteral("0"), QStringLiteral("a.eraw")));
  ASSERT_TRUE(
      ini.WriteString(QStringLiteral("FILES"), QStringLiteral("1"), QStringLiteral("b.eraw")));
  ASSERT_TRUE(ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("MainForm"),
                              QStringLiteral("1,2,3,4,5,6,7,8")));
  // Key 2 was not written and so stays, even though its value now repeats that of key 1. [COMMON]
  // did not exist and is added at the end, after the old section.
  EXPECT_EQ(Bytes(), QByteArray("[FILES]\r\n0=a.eraw\r\n1=b.eraw\r\n2=b.eraw\r\n"
                                "[COMMON]\r\nMainForm=1,2,3,4,5,6,7,8\r\n"));
}

// The file is replaced, not rewritten: its permissions stay as they were.
TEST_F(IniFileTest, ReplacedFileKeepsPermissions) {
  WriteFileBytes(IniPath(), "[COMMON]\r\nLanguage=\r\n");
  // Group read without any right for others is an unusual mode, so a new file made with ordinary
  // default rights is unlikely to match it by chance.
  const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(IniPath(), mode));

  TIniFile ini(IniPath());
  ASSERT_TRUE(ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("Language"),
                              QStringLiteral("english")));
  EXPECT_EQ(ReadFileBytes(IniPath()), QByteArray("[COMMON]\r\nLanguage=english\r\n"));
  // On Unix, Qt reports the current user's rights in the User bits as well as the owner's in the
  // Owner bits. The User bits are masked out because setPermissions() was given only Owner and
  // Group ones.
  EXPECT_EQ(QFileInfo(IniPath()).permissions() & ~(QFile::ReadUser | QFile::WriteUser), mode);
}

// A link in the settings file's place is neither read nor written through:
// someone could have put it there to have another file read or replaced.
TEST_F(IniFileTest, ALinkInItsPlaceIsNeitherReadNorWrittenThrough) {
  const QString target = PathOf("real.ini");
  WriteFileBytes(target, "[COMMON]\r\nLanguage=russian\r\n");
  // QFile::link() takes the existing file first and the name of the new link second, so the
  // settings path becomes the link.
  ASSERT_TRUE(QFile::link(target, IniPath()));

  TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"),
                           QStringLiteral("default")),
            QStringLiteral("default"));
  EXPECT_FALSE(ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("Language"),
                               QStringLiteral("english")));
  // Two kinds of failure are told apart here. Renaming a new file over the path would destroy the
  // link but leave its target alone; writing through the link would keep the link but change the
  // target. Both must be unchanged.
  EXPECT_TRUE(QFileInfo(IniPath()).isSymLink());
  EXPECT_EQ(ReadFileBytes(target), QByteArray("[COMMON]\r\nLanguage=russian\r\n"));
}

// Names and values that would not read back as written are refused, and the
// file stays as it was.
struct TRefusedCase {
  const char* Section;
  const char* Key;
  const char* Value;
};

// Written as it is, "a\nb=c" would end the LastFile line after "a" and add a key b of its own. A
// key starting with ";" would become a comment, and one starting with "[" would look like a
// header. The section "  " is refused because nothing is left of it after trimming, just as an
// empty key is.
const TRefusedCase RefusedCases[] = {
    {"COMMON", "LastFile", "a\nb=c"},
    {"COMMON", "LastFile", "a\rb"},
    {"COMMON", "a=b", "v"},
    {"COMMON", "", "v"},
    {"  ", "k", "v"},
    {"A]B", "k", "v"},
    {"CO\nMMON", "k", "v"},
    {"COMMON", ";k", "v"},
    {"COMMON", "[k", "v"},
};

TEST_F(IniFileTest, UnreadableNamesAndValuesAreRefused) {
  const QByteArray before("[COMMON]\r\nLastFile=x\r\n");
  Given(before);
  TIniFile ini(IniPath());
  for (const TRefusedCase& c : RefusedCases) {
    EXPECT_FALSE(ini.WriteString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                                 QString::fromUtf8(c.Value)))
        << c.Section << "/" << c.Key << "=" << c.Value;
  }
  // One check after the loop is enough: the cases share one file, so a change made by any of them
  // would still show, unless a later one undid it.
  EXPECT_EQ(Bytes(), before);
}

// Values that the reader would trim or unquote are stored so that they read
// back as they were given: a remembered path must name the same file.
struct TStoredValueCase {
  const char* Value;
  const char* Line;  // as stored in the file
};

// Quotes are added when the value begins or ends with an ASCII blank such as a space, tab or form
// feed, or is already wrapped in a matching pair. Inner quotes are not escaped, as the reader
// takes off just the outer pair: the two characters "" are stored as """" and read back as "". A
// single quote mark or "x' has no matching pair to lose and is stored bare, and so is text between
// no-break spaces, which the reader does not trim.
const TStoredValueCase StoredValueCases[] = {
    {"plain", "k=plain\r\n"},
    {"", "k=\r\n"},
    {"  spaced  ", "k=\"  spaced  \"\r\n"},
    {"/home/a/fw.eraw ", "k=\"/home/a/fw.eraw \"\r\n"},
    {"\tx", "k=\"\tx\"\r\n"},
    {"x\f", "k=\"x\f\"\r\n"},
    {" ", "k=\" \"\r\n"},
    {"\"quoted\"", "k=\"\"quoted\"\"\r\n"},
    {"'single'", "k=\"'single'\"\r\n"},
    {"\"\"", "k=\"\"\"\"\r\n"},
    {"\"", "k=\"\r\n"},
    {"\"x'", "k=\"x'\r\n"},
    {"a\"b\"", "k=a\"b\"\r\n"},
    {"\xC2\xA0nbsp\xC2\xA0", "k=\xC2\xA0nbsp\xC2\xA0\r\n"},
};

TEST_F(IniFileTest, ValuesReadBackAsWritten) {
  for (const TStoredValueCase& c : StoredValueCases) {
    const QString value = QString::fromUtf8(c.Value);
    // Starting again from a bare section makes the expected bytes exactly this header plus one
    // stored line, with nothing left over from the previous case.
    Given("[S]\r\n");
    TIniFile ini(IniPath());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), value)) << c.Value;
    EXPECT_EQ(Bytes(), QByteArray("[S]\r\n") + c.Line) << c.Value;
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<none>")),
              value)
        << c.Value;
  }
}

// The file's names and the names asked for are trimmed alike: of ASCII
// blanks, not of a no-break space or other Unicode spaces.
TEST_F(IniFileTest, NamesEndingInUnicodeSpacesAreFoundAsListed) {
  Given("[S\xC2\xA0]\r\nKey\xC2\xA0=1\r\n\xE3\x80\x80Other=2\r\n");
  TIniFile ini(IniPath());
  const QString section = QString::fromUtf8("S\u00A0");
  const QStringList keys = ini.ReadSectionKeys(section);
  // The check is fatal because both names are used by index below. They must come back with their
  // Unicode spaces, or asking for them again would fail.
  ASSERT_EQ(keys, (QStringList{QString::fromUtf8("Key\u00A0"), QString::fromUtf8("\u3000Other")}));
  EXPECT_EQ(ini.ReadString(section, keys[0], QString()), QStringLiteral("1"));
  EXPECT_EQ(ini.ReadString(section, keys[1], QString()), QStringLiteral("2"));
  // The plain names must not match: S and Key without the no-break space are different names from
  // those in the file.
  EXPECT_FALSE(ini.KeyExists(QStringLiteral("S"), QStringLiteral("Key")));
  EXPECT_FALSE(ini.KeyExists(section, QStringLiteral("Key")));

  ASSERT_TRUE(ini.WriteString(section, keys[0], QStringLiteral("3")));
  // The old line was found and rewritten. Had the write trimmed the name differently from the
  // reader, a second section or key would have been added instead.
  EXPECT_EQ(Bytes(), QByteArray("[S\xC2\xA0]\r\nKey\xC2\xA0=3\r\n\xE3\x80\x80Other=2\r\n"));
}

// A byte-order mark inside the file (a pasted fragment) is dropped when the
// name is decoded; the blanks behind it are trimmed like any other, so the
// listed name can be asked for and written.
TEST_F(IniFileTest, NamesBehindAByteOrderMarkAreFoundAsListed) {
  // The marks stand inside the brackets and at the start of the second line, not at the start of
  // the file, so skipping a leading mark once would not remove them.
  Given("[\xEF\xBB\xBF S ]\r\n\xEF\xBB\xBF\tKey=1\r\n");
  TIniFile ini(IniPath());
  const QStringList keys = ini.ReadSectionKeys(QStringLiteral("S"));
  ASSERT_EQ(keys, QStringList{QStringLiteral("Key")});
  EXPECT_EQ(ini.ReadString(QStringLiteral("S"), keys[0], QString()), QStringLiteral("1"));
  ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), keys[0], QStringLiteral("2")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QString()),
            QStringLiteral("2"));
}

// A UTF-16 surrogate without its pair cannot be stored in UTF-8: it is
// refused rather than written as a replacement character, which would make
// a section that is never found again and is added anew at every write.
TEST_F(IniFileTest, TextWithAnUnpairedSurrogateIsRefused) {
  const QByteArray before("[S]\r\nk=x\r\n");
  const QString lone = QStringLiteral("a") + QChar(0xD800);
  // Both halves of a pair are present, but the low one comes first. Checking only that highs and
  // lows are equal in number would let this through; the order has to be checked too.
  const QString reversed = QString(QChar(0xDC00)) + QChar(0xD800);
  const TIniWrite cases[] = {
      {lone, QStringLiteral("k"), QStringLiteral("v")},
      {QStringLiteral("S"), lone, QStringLiteral("v")},
      {QStringLiteral("S"), QStringLiteral("k"), lone},
      {QStringLiteral("S"), QStringLiteral("k"), reversed},
  };
  Given(before);
  TIniFile ini(IniPath());
  for (const TIniWrite& write : cases) {
    EXPECT_FALSE(ini.WriteString(write.Section, write.Key, write.Value));
    // The same write goes through the batch call, which must refuse it as well and report false
    // even though it has nothing else to do.
    EXPECT_FALSE(ini.WriteStrings({write}));
    EXPECT_EQ(Bytes(), before);
  }
  // A high half followed by a low one is valid: D83D and DE00 combine to U+1F600, which UTF-8 can
  // hold. This shows that surrogates are refused only when unpaired, in a section, a key and a
  // value alike.
  const QString paired = QStringLiteral("fw") + QChar(0xD83D) + QChar(0xDE00);
  EXPECT_TRUE(ini.WriteString(paired, paired, paired));
  EXPECT_EQ(ini.ReadSectionKeys(paired), QStringList{paired});
  EXPECT_EQ(ini.ReadString(paired, paired, QString()), paired);
}

TEST_F(IniFileTest, WriteWhereNoFileCanBeMadeReturnsFalse) {
  WriteFileBytes(PathOf("plain"), "not a folder");
  const QString cases[] = {
      PathOf("plain") + QStringLiteral("/NXFWLoader.ini"),    // below a regular file
      PathOf("missing") + QStringLiteral("/NXFWLoader.ini"),  // folder does not exist
      PathOf("."),                                            // a folder, not a file
  };
  for (const QString& path : cases) {
    TIniFile ini(path);
    EXPECT_FALSE(
        ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("k"), QStringLiteral("v")))
        << path.toStdString();
  }
  // A failed write must not have made the missing parent folder on the way.
  EXPECT_FALSE(QFileInfo::exists(PathOf("missing")));
  EXPECT_EQ(ReadFileBytes(PathOf("plain")), QByteArray("not a folder"));
}

TEST_F(IniFileTest, WriteIntoReadOnlyFolderReturnsFalseAndKeepsFile) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser writes into read-only folders";
  const QByteArray before("[COMMON]\r\nLastFile=x\r\n");
  Given(before);
  // Only the folder loses its write permission; the file in it can still be written. Creating or
  // renaming a file there fails, so this also shows that the write does not fall back to changing
  // the old file in place.
  ASSERT_TRUE(QFile::setPermissions(Folder.path(), QFile::ReadOwner | QFile::ExeOwner));
  TIniFile ini(IniPath());
  const bool written =
      ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("LastFile"), QStringLiteral("y"));
  // The permission is given back before the checks, with the result kept in a variable, because
  // the temporary folder could not delete its contents otherwise.
  QFile::setPermissions(Folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_FALSE(written);
  EXPECT_EQ(Bytes(), before);
}

// Several writes in one go give the very file that as many single writes
// give, with one replace of the file (one durable write) instead of one each.
struct TBatchCase {
  const char* Name;
  const char* Before;  // nullptr: no file
  std::vector<TIniWrite> Writes;
};

QString Text(const char* text) {
  return QString::fromUtf8(text);
}

// The writes apply in order, each to the result of those before it. In LaterWritesSeeEarlierOnes
// the first write adds [B] with x=1, the next sets k to 1, then y=2 joins the new [B], k becomes 2
// and x becomes 3, leaving k=2 in [A] and x=3, y=2 in [B]. A refused write is left out without
// stopping the later ones, but it makes the whole call return false.
const TBatchCase BatchCases[] = {
    {"SettingsIntoANewFile",
     nullptr,
     {{Text("COMMON"), Text("MainForm"), Text("0,0,664,456,0,165,0,0")},
      {Text("COMMON"), Text("LastFile"), Text("/home/имя/fw.eraw")},
      {Text("FILES"), Text("0"), Text("a.eraw")},
      {Text("FILES"), Text("1"), Text("b.eraw")}}},
    {"SettingsIntoAnOldFileKeepingEverythingElse",
     "\xEF\xBB\xBF; header\n[COMMON]\nLanguage=english\n  mainform = 1,2 ; old\r\nlastfile=x\n"
     "lastfile=dup\n[FILES]\n2=c.eraw\n0=old.eraw\n[files]\n1=dup.eraw\n; tail",
     {{Text("COMMON"), Text("MainForm"), Text("5,6,700,500,1,200,1,0")},
      {Text("COMMON"), Text("LastFile"), Text("")},
      {Text("FILES"), Text("0"), Text("a.eraw")},
      {Text("FILES"), Text("1"), Text("b.eraw")}}},
    {"LaterWritesSeeEarlierOnes",
     "[A]\r\nk=0\r\n",
     {{Text("B"), Text("x"), Text("1")},
      {Text("a"), Text("K"), Text("1")},
      {Text("b"), Text("y"), Text("2")},
      {Text("A"), Text("k"), Text("2")},
      {Text(" B "), Text(" X "), Text("3")}}},
    {"RefusedWritesAreSkippedTheRestGoIn",
     "[COMMON]\r\nLastFile=x\r\n",
     {{Text("COMMON"), Text("a=b"), Text("v")},
      {Text("COMMON"), Text("LastFile"), Text("y")},
      {Text("COMMON"), Text("MainForm"), Text("line\nbreak")},
      {Text("FILES"), Text("0"), Text("a.eraw")}}},
    {"OnlyRefusedWritesMakeNoFile", nullptr, {{Text("A]"), Text("k"), Text("v")}}},
    {"NoWritesLeaveTheFile", "[A]\nk=1\n", {}},
};

void PrintTo(const TBatchCase& c, std::ostream* out) {
  *out << c.Name;
}

class IniBatchTest : public IniFileTest, public ::testing::WithParamInterface<TBatchCase> {};

TEST_P(IniBatchTest, GivesTheFileOfSingleWritesInOneReplace) {
  const TBatchCase& c = GetParam();
  const QString batchPath = PathOf("batch.ini");
  if (c.Before != nullptr) {
    Given(c.Before);
    WriteFileBytes(batchPath, c.Before);
  }
  // Starts as true so that an empty list counts as fully written: WriteStrings({}) must return
  // true while replacing nothing.
  bool singlesAllWritten = true;
  bool anyAccepted = false;
  // The single writes go to their own file and serve as the yardstick. Expected bytes are
  // therefore not listed in the table; the exact format is pinned down by the single-write cases.
  TIniFile singles(IniPath());
  for (const TIniWrite& write : c.Writes) {
    const bool written = singles.WriteString(write.Section, write.Key, write.Value);
    singlesAllWritten = singlesAllWritten && written;
    anyAccepted = anyAccepted || written;
  }

  // Set up only after the starting file has been written, so that this preparation is not counted
  // along with the batch.
  TReplaceCounter replaces(batchPath);
  ASSERT_TRUE(replaces.Watching());
  TIniFile batch(batchPath);
  EXPECT_EQ(batch.WriteStrings(c.Writes), singlesAllWritten);
  // Several accepted writes still make one replace. With no accepted write, whether all were
  // refused or none were given, the file must not be touched at all.
  EXPECT_EQ(replaces.Take(), anyAccepted ? 1 : 0);
  EXPECT_EQ(QFileInfo::exists(batchPath), QFileInfo::exists(IniPath()));
  EXPECT_EQ(ReadFileBytes(batchPath), Bytes());
}

INSTANTIATE_TEST_SUITE_P(Cases, IniBatchTest, ::testing::ValuesIn(BatchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A FIFO, a device or a folder where the settings file belongs reads as a
// file without keys, is never written nor replaced, and is never waited on.
TEST_F(IniFileTest, AnythingButARegularFileGivesDefaultsAndIsLeftAlone) {
  TFifoTrap fifo(PathOf("fifo.ini"));
  TFifoTrap heldFifo(PathOf("held.ini"));
  ASSERT_TRUE(fifo.Made());
  ASSERT_TRUE(heldFifo.Made());
  // With both ends held, an open succeeds at once, so this trap covers code that avoids blocking
  // in open() but then reads from or writes to the FIFO. The other trap has no second end, where a
  // plain open for reading would wait.
  ASSERT_TRUE(heldFifo.HoldOpen());
  heldFifo.Drain();
  ASSERT_TRUE(QFile::link(fifo.Path(), PathOf("link.ini")));
  ASSERT_TRUE(QDir().mkpath(PathOf("folder.ini")));

  const struct {
    const char* Name;
    QString Path;
    // The trap whose watchdog ends a call that hangs. For the link it is the FIFO behind it; the
    // folder has no FIFO, and there it merely runs the calls.
    TFifoTrap* Trap;
    mode_t Type;  // what the path must still be afterwards (lstat)
  } cases[] = {
      {"FIFO without other end", fifo.Path(), &fifo, S_IFIFO},
      {"FIFO with writer and reader", heldFifo.Path(), &heldFifo, S_IFIFO},
      {"link to a FIFO", PathOf("link.ini"), &fifo, S_IFLNK},
      {"folder", PathOf("folder.ini"), &fifo, S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIniFile ini(c.Path);
    // The calls run on this thread while a second one watches the time. A hang is broken by
    // opening the FIFO's other end and then reported as false, so the test fails instead of
    // standing still.
    const bool returned = c.Trap->ReturnsByItself([&] {
      EXPECT_EQ(ini.ReadString(QStringLiteral("COMMON"), QStringLiteral("Language"),
                               QStringLiteral("Russian")),
                QStringLiteral("Russian"));
      EXPECT_FALSE(ini.KeyExists(QStringLiteral("COMMON"), QStringLiteral("Language")));
      EXPECT_TRUE(ini.ReadSectionKeys(QStringLiteral("FILES")).isEmpty());
      EXPECT_FALSE(
          ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("Language"), QString()));
      EXPECT_FALSE(ini.WriteStrings(
          {{QStringLiteral("COMMON"), QStringLiteral("LastFile"), QStringLiteral("a.eraw")}}));
    });
    EXPECT_TRUE(returned) << "waited on the FIFO";
    struct stat status {};
    // lstat() looks at the path itself. With stat() the link would be followed and show up as a
    // FIFO, and a link replaced by something else could go unnoticed.
    ASSERT_EQ(::lstat(QFile::encodeName(c.Path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, c.Type);
  }
  // Whatever was written into the held FIFO would still be waiting in it, so an empty result shows
  // that no write reached it. In the listing below, QDir::System is needed because Qt counts FIFOs
  // as system entries; folder.ini is absent because folders are not asked for.
  EXPECT_TRUE(heldFifo.Drain().isEmpty());
  // No temporary file was left behind either.
  EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{QStringLiteral("fifo.ini"), QStringLiteral("held.ini"),
                         QStringLiteral("link.ini")}));
}

}  // namespace
