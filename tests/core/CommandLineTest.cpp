// SPDX-License-Identifier: Apache-2.0
#include "core/CommandLine.h"

#include "tests/core/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs in a folder holding lower.eraw, New.ERAW, image.raw, a folder named
// folder.eraw and two files Twin.eraw and twin.eraw that differ in letter case
// alone, so that relative names are independent of where the temporary
// folder lies (and of letter case in its path).
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Folder.path()));
    WriteFileBytes(QStringLiteral("lower.eraw"), "x");
    WriteFileBytes(QStringLiteral("New.ERAW"), "x");
    WriteFileBytes(QStringLiteral("image.raw"), "x");
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.eraw")));
    WriteFileBytes(QStringLiteral("Twin.eraw"), "x");
    WriteFileBytes(QStringLiteral("twin.eraw"), "x");
  }
  QString Absolute(const char* name) const {
    return *name == '\0' ? QString()
                         : QDir(Folder.path()).absoluteFilePath(QString::fromUtf8(name));
  }
  void TearDown() override { QDir::setCurrent(Previous); }

  QTemporaryDir Folder;
  QString Previous;
};

struct TCase {
  QStringList Arguments;
  bool ExternFirmware;
  bool DontCheckCompatibility;
  const char* FirmwareFile;  // relative to the folder; kept absolute
  QStringList Missing = {};
};

const TCase Cases[] = {
    {{}, false, false, ""},
    // switches: any letter case, bare or with one "/" or "-"
    {{"/ExternFirmware"}, true, false, ""},
    {{"-EXTERNFIRMWARE"}, true, false, ""},
    {{"externfirmware"}, true, false, ""},
    {{"--externfirmware"}, false, false, ""},
    {{"//externfirmware"}, false, false, ""},
    {{"externfirmware2"}, false, false, ""},
    {{"DontCheckCPBL"}, false, true, ""},
    {{"/dontcheckcpbl"}, false, true, ""},
    {{"-DONTCHECKCPBL", "/ExternFirmware"}, true, true, ""},
    {{"", "x", "/", "-", "externfirmware"}, true, false, ""},
    // existing *.eraw files switch to external mode, kept absolute
    {{"lower.eraw"}, true, false, "lower.eraw"},
    {{"LOWER.ERAW"}, true, false, "lower.eraw"},
    {{"/Lower.Eraw"}, true, false, "lower.eraw"},
    {{"image.raw"}, false, false, ""},
    {{"missing.eraw"}, false, false, "", {"missing.eraw"}},
    {{"folder.eraw"}, false, false, "", {"folder.eraw"}},
    {{"lower.eraw", "/Missing.ERAW", "image.raw"}, true, false, "lower.eraw", {"/Missing.ERAW"}},
    // only the original spelling exists: it is kept as spelled
    {{"New.ERAW"}, true, false, "New.ERAW"},
    {{"-New.ERAW"}, true, false, "New.ERAW"},
    {{"new.eraw"}, false, false, "", {"new.eraw"}},
    // the file named is the one taken, never its twin in another letter case
    {{"Twin.eraw"}, true, false, "Twin.eraw"},
    {{"twin.eraw"}, true, false, "twin.eraw"},
    {{"/Twin.eraw"}, true, false, "Twin.eraw"},
    {{"TWIN.ERAW"}, false, false, "", {"TWIN.ERAW"}},
    // the last of several wins
    {{"lower.eraw", "New.ERAW"}, true, false, "New.ERAW"},
    {{"New.ERAW", "externfirmware", "lower.eraw"}, true, false, "lower.eraw"},
};

TEST_F(CommandLineTest, FollowsTheArgumentRules) {
  for (const TCase& c : Cases) {
    const TCommandLineOptions options = ParseCommandLine(c.Arguments);
    const std::string what = c.Arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(options.ExternFirmware, c.ExternFirmware) << what;
    EXPECT_EQ(options.DontCheckCompatibility, c.DontCheckCompatibility) << what;
    EXPECT_EQ(options.FirmwareFile, Absolute(c.FirmwareFile)) << what;
    EXPECT_EQ(options.MissingFirmwareFiles, c.Missing) << what;
  }
}

// Absolute paths begin with the "/" that the switch rule removes.
TEST_F(CommandLineTest, AbsolutePathsAreFound) {
  const QString mixed = QDir(Folder.path()).absoluteFilePath(QStringLiteral("New.ERAW"));
  const QString lower = QDir(Folder.path()).absoluteFilePath(QStringLiteral("lower.eraw"));
  const QString missing = QDir(Folder.path()).absoluteFilePath(QStringLiteral("missing.eraw"));
  for (const QString& path : {mixed, lower}) {
    const TCommandLineOptions options = ParseCommandLine({path});
    EXPECT_TRUE(options.ExternFirmware) << path.toStdString();
    EXPECT_EQ(options.FirmwareFile, path);
  }
  EXPECT_FALSE(ParseCommandLine({missing}).ExternFirmware);
  // From another folder, where the relative names mean nothing.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  EXPECT_EQ(ParseCommandLine({mixed, QStringLiteral("lower.eraw")}).FirmwareFile, mixed);
}

// From the root folder an absolute path also reads as a relative one once
// its "/" is taken as a switch mark; it stays absolute all the same.
TEST_F(CommandLineTest, AnAbsolutePathGivenFromTheRootStaysAbsolute) {
  const QString path = QDir(Folder.path()).absoluteFilePath(QStringLiteral("lower.eraw"));
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
  const TCommandLineOptions options = ParseCommandLine({path});
  EXPECT_EQ(options.FirmwareFile, path);
  EXPECT_TRUE(QFileInfo(options.FirmwareFile).isAbsolute());
}

}  // namespace
