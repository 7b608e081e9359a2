#include "core/SelfCheck.h"

#include "tests/core/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SelfCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than the hashing chunk, and not a multiple of it.
    Body.resize(3 * 64 * 1024 + 123);
    QRandomGenerator generator(7);
    for (char& c : Body)
      c = static_cast<char>(generator.bounded(256));
    WriteFileBytes(Path(), Body);
  }
  QString Path() const { return Folder.filePath(QStringLiteral("program")); }

  QTemporaryDir Folder;
  QByteArray Body;
};

TEST_F(SelfCheckTest, SealedFileVerifies) {
  EXPECT_FALSE(VerifyExecutableIntegrity(Path()));
  ASSERT_EQ(SealExecutable(Path()), TSealOutcome::Sealed);
  EXPECT_TRUE(VerifyExecutableIntegrity(Path()));

  // The trailer is the magic and the SHA-256 of the original bytes, as an
  // independent tool computes it.
  QProcess sha;
  const QByteArray sealed = ReadFileBytes(Path());
  WriteFileBytes(Folder.filePath(QStringLiteral("body")), Body);
  sha.start(QStringLiteral("sha256sum"), {Folder.filePath(QStringLiteral("body"))});
  ASSERT_TRUE(sha.waitForFinished(60000));
  const QByteArray digest = QByteArray::fromHex(sha.readAllStandardOutput().left(64));
  ASSERT_EQ(sealed.size(), Body.size() + SealTrailerSize);
  EXPECT_TRUE(sealed.startsWith(Body));
  EXPECT_EQ(sealed.mid(Body.size(), 8), QByteArray("NXFWSEAL"));
  EXPECT_EQ(sealed.right(SealDigestSize), digest);
}

TEST_F(SelfCheckTest, SealingTwiceChangesNothing) {
  ASSERT_EQ(SealExecutable(Path()), TSealOutcome::Sealed);
  const QByteArray once = ReadFileBytes(Path());
  EXPECT_EQ(SealExecutable(Path()), TSealOutcome::AlreadySealed);
  EXPECT_EQ(ReadFileBytes(Path()), once);
}

TEST_F(SelfCheckTest, AnyChangedByteFails) {
  ASSERT_EQ(SealExecutable(Path()), TSealOutcome::Sealed);
  const QByteArray sealed = ReadFileBytes(Path());
  const qsizetype size = sealed.size();
  const qsizetype positions[] = {0,         1,         65535,     65536,     size / 2,
                                 size - 41, size - 40, size - 33, size - 32, size - 1};
  for (qsizetype at : positions) {
    QByteArray changed = sealed;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    WriteFileBytes(Path(), changed);
    EXPECT_FALSE(VerifyExecutableIntegrity(Path())) << "byte " << at;
  }
  WriteFileBytes(Path(), sealed);
  EXPECT_TRUE(VerifyExecutableIntegrity(Path()));
}

TEST_F(SelfCheckTest, MissingOrCutTrailerFails) {
  ASSERT_EQ(SealExecutable(Path()), TSealOutcome::Sealed);
  const QByteArray sealed = ReadFileBytes(Path());
  const QByteArray cases[] = {
      sealed.left(sealed.size() - 1),                // one byte cut off
      sealed.left(sealed.size() - SealTrailerSize),  // no trailer
      sealed.left(SealTrailerSize - 1),              // shorter than a trailer
      sealed.right(SealTrailerSize),                 // only the trailer
      sealed + "x",                                  // something after it
      QByteArray(),
  };
  for (const QByteArray& bytes : cases) {
    WriteFileBytes(Path(), bytes);
    EXPECT_FALSE(VerifyExecutableIntegrity(Path())) << bytes.size() << " bytes";
  }
  EXPECT_FALSE(VerifyExecutableIntegrity(Folder.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(VerifyExecutableIntegrity(Folder.path()));
}

TEST_F(SelfCheckTest, SealToolSealsAndReportsFailure) {
  QProcess tool;
  tool.start(SealToolPath(), {Path()});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_TRUE(VerifyExecutableIntegrity(Path()));

  tool.start(SealToolPath(), {Folder.filePath(QStringLiteral("missing"))});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 1);
  EXPECT_FALSE(tool.readAllStandardError().isEmpty());
  EXPECT_FALSE(QFile::exists(Folder.filePath(QStringLiteral("missing"))));

  tool.start(SealToolPath(), {});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 2);
}

// The helper is sealed by the build exactly as the application is.
TEST_F(SelfCheckTest, BuiltProgramChecksItself) {
  EXPECT_EQ(RunHelper({QStringLiteral("self-check")}), 0);

  const QString copy = Folder.filePath(QStringLiteral("helper-copy"));
  QByteArray bytes = ReadFileBytes(HelperPath());
  ASSERT_FALSE(bytes.isEmpty());
  WriteFileBytes(copy, bytes);
  ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QProcess run;
  run.start(copy, {QStringLiteral("self-check")});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0);

  // Change one byte of the read-only data, which the program never looks at.
  const qsizetype at = bytes.indexOf("core_helper: unknown mode");
  ASSERT_GT(at, 0);
  bytes[at] = 'A';
  WriteFileBytes(copy, bytes);
  run.start(copy, {QStringLiteral("self-check")});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 3);
  EXPECT_EQ(run.readAllStandardOutput().trimmed(), QByteArray("damaged"));
}

}  // namespace
