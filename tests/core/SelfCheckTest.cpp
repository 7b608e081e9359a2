// SPDX-License-Identifier: Apache-2.0
#include "core/SelfCheck.h"

#include "tests/core/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tests the seal that lets a program detect changes to its own loaded bytes. The fixture reads the
// sealed helper once, and each test writes copies of it, altered, stripped or cut short, into a
// temporary folder. A copy is then judged in two ways: by calling VerifyExecutableIntegrity on the
// file, and by running it with "self-check" and reading its exit code. Places to alter are found
// through readelf, so the tests do not depend on the ELF reader they examine.
struct TSection {
  qint64 Offset = 0;
  qint64 Size = 0;
};

// Where a section lies in a file, as binutils' own reader tells it.
std::optional<TSection> SectionOf(const QString& file, const QString& name) {
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), file});
  if (!readelf.waitForFinished(60000) || readelf.exitCode() != 0) {
    return std::nullopt;
  }
  // Captures name, offset and size, and skips the type and address between them. From "[14] .text
  // PROGBITS 0000000000001040 001040 0001a5" it takes ".text", 0x1040 and 0x1a5; the numbers are
  // hexadecimal without a prefix, hence base 16 below.
  const QRegularExpression line(
      QStringLiteral(R"(\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+))"));
  for (const QString& text : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split('\n')) {
    const QRegularExpressionMatch match = line.match(text);
    if (match.hasMatch() && match.captured(1) == name) {
      return TSection{match.captured(2).toLongLong(nullptr, 16),
                      match.captured(3).toLongLong(nullptr, 16)};
    }
  }
  return std::nullopt;
}

// Gives -1 when the program does not start, crashes or runs over a minute, so that none of these
// can pass for the exit code 3 of a refused program.
int RunSelfCheck(const QString& program) {
  QProcess run;
  run.start(program, {QStringLiteral("self-check")});
  if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit) {
    return -1;
  }
  return run.exitCode();
}

bool RunCommand(const QString& program, const QStringList& arguments) {
  QProcess run;
  run.start(program, arguments);
  return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit &&
         run.exitCode() == 0;
}

// Copies of the helper, which the build seals exactly as it seals the
// application.
class SelfCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Sealed = ReadFileBytes(HelperPath());
    ASSERT_FALSE(Sealed.isEmpty());
  }

  // Copies share the name "program" unless told otherwise, so a later copy overwrites an earlier
  // one in the same test; a second file that must stay needs its own name. The owner's execute
  // permission is set because the copies are run.
  QString Copy(const QByteArray& bytes, const QString& name = QStringLiteral("program")) {
    const QString path = Folder.filePath(name);
    WriteFileBytes(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  QTemporaryDir Folder;
  QByteArray Sealed;
};

TEST_F(SelfCheckTest, TheBuildSealsInTheSealSectionOnly) {
  const QString sealed = Copy(Sealed);
  EXPECT_TRUE(VerifyExecutableIntegrity(sealed));
  const std::optional<TSection> seal = SectionOf(sealed, QLatin1String(SealSectionName));
  ASSERT_TRUE(seal);
  // The digest is written at fixed offsets within this section, so a wrong size has to stop the
  // test before the memory is changed.
  ASSERT_EQ(seal->Size, SealSectionSize);
  EXPECT_EQ(Sealed.mid(seal->Offset, 8), QByteArray("NXFWSEAL"));

  // The same program as linked: the digest still zero.
  QByteArray unsealed = Sealed;
  // The digest follows the 8 bytes of the magic: for a section at 0x5000 it starts at 0x5008. The
  // magic stays, since sealing needs to find the section.
  std::memset(unsealed.data() + seal->Offset + 8, 0, SealDigestSize);
  const QString program = Copy(unsealed);
  EXPECT_FALSE(VerifyExecutableIntegrity(program));
  EXPECT_EQ(RunSelfCheck(program), 3);
  ASSERT_EQ(SealExecutable(program), TSealOutcome::Sealed);
  // Starting from a zero digest, sealing must give back the build's file byte for byte, which also
  // shows that the digest does not depend on the file's path or on when it is sealed.
  EXPECT_EQ(ReadFileBytes(program), Sealed) << "sealing changed more than the digest";
  EXPECT_EQ(SealExecutable(program), TSealOutcome::AlreadySealed);
  EXPECT_EQ(ReadFileBytes(program), Sealed);
  EXPECT_EQ(RunSelfCheck(program), 0);
}

// How a package build or a user strips a program: each keeps what the seal
// covers, so the stripped program still starts.
struct TStripCase {
  const char* Name;
  // The commands run in order on the same file, and the first string of each is the tool. The
  // placeholder may be part of an argument: "{}.debug" becomes the program's path with ".debug"
  // added.
  std::vector<std::vector<std::string>> Commands;  // "{}" stands for the program
};

void PrintTo(const TStripCase& c, std::ostream* out) {
  *out << c.Name;
}

class SelfCheckStripped : public SelfCheckTest, public ::testing::WithParamInterface<TStripCase> {};

TEST_P(SelfCheckStripped, StillPasses) {
  const QString program = Copy(Sealed);
  for (const std::vector<std::string>& command : GetParam().Commands) {
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) {
      arguments << QString::fromStdString(command[i]).replace(QStringLiteral("{}"), program);
    }
    ASSERT_TRUE(RunCommand(QString::fromStdString(command[0]), arguments)) << command[0];
  }
  // Without this check, a tool that left the file as it was would let the test pass without
  // proving anything.
  EXPECT_LT(QFile(program).size(), Sealed.size()) << "nothing was stripped";
  EXPECT_TRUE(VerifyExecutableIntegrity(program));
  EXPECT_EQ(RunSelfCheck(program), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SelfCheckStripped,
    ::testing::Values(
        TStripCase{"Strip", {{"strip", "{}"}}},
        TStripCase{"StripUnneeded", {{"strip", "--strip-unneeded", "{}"}}},
        // Debian's dh_strip on a program, after saving the debug symbols.
        TStripCase{"AsDhStrip",
                   {{"objcopy", "--only-keep-debug", "--compress-debug-sections", "{}", "{}.debug"},
                    {"strip", "--remove-section=.comment", "--remove-section=.note", "{}"},
                    {"objcopy", "--add-gnu-debuglink", "{}.debug", "{}"}}},
        // CPack's debug symbols package.
        TStripCase{"AsCPack",
                   {{"objcopy", "--only-keep-debug", "{}", "{}.debug"},
                    {"objcopy", "--strip-unneeded", "{}"},
                    {"objcopy", "--add-gnu-debuglink={}.debug", "{}"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SelfCheckTest, AnyChangedLoadedByteFails) {
  Elf64_Ehdr header;
  // The class byte lies at the same place in 32-bit and 64-bit files, so it can be read before the
  // header is taken as an Elf64_Ehdr.
  ASSERT_EQ(Sealed.at(EI_CLASS), ELFCLASS64) << "the cases below read a 64-bit program";
  std::memcpy(&header, Sealed.constData(), sizeof header);
  const QString probe = Copy(Sealed, QStringLiteral("probe"));
  const std::optional<TSection> text = SectionOf(probe, QStringLiteral(".text"));
  const std::optional<TSection> dynamic = SectionOf(probe, QStringLiteral(".dynamic"));
  const std::optional<TSection> seal = SectionOf(probe, QLatin1String(SealSectionName));
  ASSERT_TRUE(text && dynamic && seal);
  // The helper's own message serves as a landmark in its read-only data. indexOf gives -1 when the
  // text is not found, so rewording that message in the helper stops the test at the next line.
  const qsizetype rodata = Sealed.indexOf("core_helper: unknown mode");
  ASSERT_GT(rodata, 0);

  // Some changes keep the program from coming up at all; the others reach
  // the check, which refuses them.
  const struct {
    const char* Name;
    qint64 At;
    // False where the damage may keep the program from loading or reaching main. How such a run
    // ends is not predictable, so these cases are checked through the file alone.
    bool ReachesTheCheck;
  } positions[] = {
      {"entry point", offsetof(Elf64_Ehdr, e_entry), false},
      {"program header", static_cast<qint64>(header.e_phoff) + 4, false},
      {"code", text->Offset + text->Size / 2, false},
      {"read-only data", rodata, true},
      {"dynamic section", dynamic->Offset, false},
      {"seal magic", seal->Offset, true},
      {"seal digest", seal->Offset + SealSectionSize - 1, true},
  };
  for (const auto& position : positions) {
    QByteArray changed = Sealed;
    // Flipping the lowest bit always changes the byte, whatever its value: 0x4e becomes 0x4f. The
    // cast is needed because the XOR works on int.
    changed[position.At] = static_cast<char>(changed[position.At] ^ 0x01);
    const QString program = Copy(changed);
    EXPECT_FALSE(VerifyExecutableIntegrity(program)) << position.Name;
    if (position.ReachesTheCheck) {
      EXPECT_EQ(RunSelfCheck(program), 3) << position.Name;
    }
  }
}

// The compiler's note is never loaded: the seal does not cover it, as it
// does not cover the symbols that stripping removes.
TEST_F(SelfCheckTest, NotLoadedSectionsAreNotCovered) {
  const QString program = Copy(Sealed);
  const std::optional<TSection> comment = SectionOf(program, QStringLiteral(".comment"));
  ASSERT_TRUE(comment && comment->Size > 0);
  QByteArray changed = Sealed;
  // The file keeps its size and layout, so the flipped byte is the only difference the check could
  // notice.
  changed[comment->Offset] = static_cast<char>(changed[comment->Offset] ^ 0x01);
  WriteFileBytes(program, changed);
  EXPECT_TRUE(VerifyExecutableIntegrity(program));
}

// Files that are no sealed program of this machine, some of them made to
// mislead a reader of ELF tables: refused, never a crash or a hang.
TEST_F(SelfCheckTest, MalformedFilesFail) {
  Elf64_Ehdr header;
  std::memcpy(&header, Sealed.constData(), sizeof header);
  // Works on its own copy of the sealed bytes, so the cases do not add up. The size must match the
  // header field at that offset, or the neighbouring fields are overwritten too.
  const auto patched = [this](qsizetype at, const void* value, std::size_t size) {
    QByteArray bytes = Sealed;
    std::memcpy(bytes.data() + at, value, size);
    return bytes;
  };
  const std::uint16_t manyEntries = 0xFFFF;
  // Lies 255 below the largest signed 64-bit value: still positive as an offset, but adding a
  // table's length can overflow. Five program headers of 56 bytes, 280 in all, are enough, so a
  // bounds check that simply adds would be misled.
  const std::uint64_t farAway = 0x7FFFFFFFFFFFFF00;
  // Section indexes run from 0 to e_shnum - 1, which makes the count itself the first index out of
  // range.
  const std::uint16_t noSection = header.e_shnum;
  const char wrongClass = ELFCLASS32;
  const char wrongOrder = ELFDATA2MSB;
  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"not an ELF file", QByteArray("#!/bin/sh\necho hello\n")},
      {"identification only", Sealed.left(EI_NIDENT)},
      {"header only", Sealed.left(sizeof(Elf64_Ehdr))},
      {"cut in half", Sealed.left(Sealed.size() / 2)},
      {"section table cut off", Sealed.left(static_cast<qsizetype>(header.e_shoff) + 10)},
      {"too many program headers", patched(offsetof(Elf64_Ehdr, e_phnum), &manyEntries, 2)},
      {"program headers far away", patched(offsetof(Elf64_Ehdr, e_phoff), &farAway, 8)},
      {"sections far away", patched(offsetof(Elf64_Ehdr, e_shoff), &farAway, 8)},
      {"section names out of range", patched(offsetof(Elf64_Ehdr, e_shstrndx), &noSection, 2)},
      {"32-bit class on a 64-bit body", patched(EI_CLASS, &wrongClass, 1)},
      {"other byte order", patched(EI_DATA, &wrongOrder, 1)},
  };
  for (const auto& c : cases) {
    const QString program = Copy(c.Bytes);
    EXPECT_FALSE(VerifyExecutableIntegrity(program)) << c.Name;
    QString error;
    // Sealing has to refuse the same files and give a reason, not write a digest into something it
    // cannot read.
    EXPECT_EQ(SealExecutable(program, &error), TSealOutcome::Failed) << c.Name;
    EXPECT_FALSE(error.isEmpty()) << c.Name;
  }
  EXPECT_FALSE(VerifyExecutableIntegrity(Folder.filePath(QStringLiteral("missing"))));
  // A folder can be named like a file but has no contents to check, so it must fail as the missing
  // file does.
  EXPECT_FALSE(VerifyExecutableIntegrity(Folder.path()));
}

TEST_F(SelfCheckTest, SealToolSealsAndReportsFailure) {
  // The probe has its own name, so the copy made below does not overwrite it.
  const std::optional<TSection> seal =
      SectionOf(Copy(Sealed, QStringLiteral("probe")), QLatin1String(SealSectionName));
  ASSERT_TRUE(seal);
  QByteArray unsealed = Sealed;
  std::memset(unsealed.data() + seal->Offset + 8, 0, SealDigestSize);
  const QString program = Copy(unsealed);
  QProcess tool;
  tool.start(SealToolPath(), {program});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_TRUE(VerifyExecutableIntegrity(program));

  // A program without a seal section cannot be sealed.
  const QString shell = Copy(ReadFileBytes(QStringLiteral("/bin/true")), QStringLiteral("true"));
  // One target does not exist and the other is a valid program with nowhere to put a digest. The
  // checks after the loop show that the tool neither created the first nor altered the second.
  for (const QString& target : {Folder.filePath(QStringLiteral("missing")), shell}) {
    tool.start(SealToolPath(), {target});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1) << target.toStdString();
    EXPECT_FALSE(tool.readAllStandardError().isEmpty());
  }
  EXPECT_FALSE(QFile::exists(Folder.filePath(QStringLiteral("missing"))));
  EXPECT_EQ(ReadFileBytes(shell), ReadFileBytes(QStringLiteral("/bin/true")));

  // Without an argument the tool exits with 2, which tells wrong usage apart from a failed
  // sealing, which gives 1.
  tool.start(SealToolPath(), {});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 2);
}

// The helper checks itself at run time as the application does, wherever it
// lies.
TEST_F(SelfCheckTest, BuiltProgramChecksItself) {
  EXPECT_EQ(RunHelper({QStringLiteral("self-check")}), 0);
  // The copy runs from another folder under another name, so the check has to find the running
  // program's own file and not rely on a fixed path.
  EXPECT_EQ(RunSelfCheck(Copy(Sealed)), 0);
}

}  // namespace
