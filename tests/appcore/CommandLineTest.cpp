#include "app/core/CommandLine.h"

#include "tests/appcore/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs in a folder holding lower.eraw, New.ERAW, image.raw and a folder named
// folder.eraw, so that relative names are independent of where the
// temporary folder lies (and of letter case in its path).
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
  }
  void TearDown() override { QDir::setCurrent(Previous); }

  QTemporaryDir Folder;
  QString Previous;
};

struct TCase {
  QStringList Arguments;
  bool ExternFirmware;
  bool DontCheckCompatibility;
  const char* FirmwareFile;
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
    // existing *.eraw files switch to external mode with the lower-cased path
    {{"lower.eraw"}, true, false, "lower.eraw"},
    {{"LOWER.ERAW"}, true, false, "lower.eraw"},
    {{"/Lower.Eraw"}, true, false, "lower.eraw"},
    {{"image.raw"}, false, false, ""},
    {{"missing.eraw"}, false, false, ""},
    {{"folder.eraw"}, false, false, ""},
    {{"lower.eraw", "missing.eraw", "image.raw"}, true, false, "lower.eraw"},
    // only the original spelling exists: it is kept as spelled
    {{"New.ERAW"}, true, false, "New.ERAW"},
    {{"-New.ERAW"}, true, false, "New.ERAW"},
    {{"new.eraw"}, false, false, ""},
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
    EXPECT_EQ(options.FirmwareFile, QString::fromUtf8(c.FirmwareFile)) << what;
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

}  // namespace
