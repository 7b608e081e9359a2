// SPDX-License-Identifier: Apache-2.0
// The command line as the real window reads it.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

// Runs the test in a folder of its own, so that files can be named relatively,
// as a user in that folder would name them.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Folder.Path()));
    for (const char* name : {"new.eraw", "other.eraw", "plain.raw", "Mixed.ERAW"}) {
      QFile file(Folder.File(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(Folder.Path()).mkdir(QStringLiteral("folder.eraw")));
  }
  void TearDown() override { QDir::setCurrent(Previous); }

  TTestFolder Folder;
  QString Previous;
};

struct TCase {
  QStringList Arguments;
  bool Extern;
  bool DontCheck;
  QString FileBox;
};

TEST_F(CommandLine, SwitchesAndFilesSetTheModes) {
  const QString absolute = Folder.File(QStringLiteral("new.eraw"));
  const QString other = Folder.File(QStringLiteral("other.eraw"));
  const TCase cases[] = {
      {{}, false, false, {}},
      {{QStringLiteral("/ExternFirmware")}, true, false, {}},
      {{QStringLiteral("-EXTERNFIRMWARE")}, true, false, {}},
      {{QStringLiteral("externfirmware")}, true, false, {}},
      // Only one character is removed from the front.
      {{QStringLiteral("--externfirmware")}, false, false, {}},
      {{QStringLiteral("/externfirmwarex")}, false, false, {}},
      {{QStringLiteral("/DontCheckCpbl")}, false, true, {}},
      {{QStringLiteral("dontcheckcpbl"), QStringLiteral("-externfirmware")}, true, true, {}},
      // An existing *.eraw file, named in any letter case: its absolute path.
      {{QStringLiteral("NEW.ERAW")}, true, false, absolute},
      {{QStringLiteral("/new.eraw")}, true, false, absolute},
      // A file whose name here keeps its capitals is still found.
      {{QStringLiteral("Mixed.ERAW")}, true, false, Folder.File(QStringLiteral("Mixed.ERAW"))},
      {{absolute}, true, false, absolute},
      // A *.raw file, a missing *.eraw file and a folder are ignored.
      {{QStringLiteral("plain.raw")}, false, false, {}},
      {{QStringLiteral("missing.eraw")}, false, false, {}},
      {{QStringLiteral("folder.eraw")}, false, false, {}},
      // Of several files the last one stays.
      {{QStringLiteral("new.eraw"), QStringLiteral("other.eraw")}, true, false, other},
      // An empty argument is skipped.
      {{QString(), QStringLiteral("externfirmware")}, true, false, {}},
  };
  for (const TCase& c : cases) {
    TTestFolder settings;
    auto test = MakeTestWindow(settings, c.Arguments);
    const TMainForm& window = *test->Window;
    const std::string label = c.Arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(window.ExternFirmware(), c.Extern) << label;
    EXPECT_EQ(window.DontCheckCompatibility(), c.DontCheck) << label;
    EXPECT_EQ(window.edFWFile->currentText(), c.FileBox) << label;
  }
}

TEST_F(CommandLine, AFileNamedThereWinsOverTheRememberedOne) {
  TTestFolder settings;
  settings.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                          QStringLiteral("LastFile=other.eraw")});
  auto test = MakeTestWindow(settings, {QStringLiteral("NEW.eraw")});
  test->Show();
  const QString absolute = Folder.File(QStringLiteral("new.eraw"));
  EXPECT_EQ(test->Window->edFWFile->currentText(), absolute);
  test->Destroy();
  EXPECT_TRUE(settings.ReadSettings().contains(QStringLiteral("LastFile=") + absolute +
                                               QStringLiteral("\r\n")));
}

// Two files whose names differ in letter case alone: the one named is loaded,
// whichever way it is named, and the next start, from another folder, finds it again.
TEST_F(CommandLine, TheFileNamedIsTheFileLoaded) {
  const struct {
    const char* Name;
    const char* Version;
  } twins[] = {{"Twin.eraw", "NXSV-10.80"}, {"twin.eraw", "NXSV-10.71"}};
  for (const auto& twin : twins) {
    Folder.WriteFile(
        QString::fromLatin1(twin.Name),
        BuildFirmwareImage(twin.Version, std::nullopt, std::vector<std::uint8_t>(64, 7)));
  }
  for (const auto& twin : twins) {
    const QString relative = QString::fromLatin1(twin.Name);
    for (const QString& argument : {relative, Folder.File(relative)}) {
      TTestFolder settings;
      settings.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
      auto test = MakeTestWindow(settings, {argument});
      test->Show();
      EXPECT_EQ(test->Window->lblFileVer->text(), QString::fromLatin1(twin.Version)) << twin.Name;
      test->Destroy();
      // The next start, from elsewhere, takes the remembered file.
      ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
      auto next = MakeTestWindow(settings, {QStringLiteral("externfirmware")});
      next->Show();
      EXPECT_EQ(next->Window->lblFileVer->text(), QString::fromLatin1(twin.Version)) << twin.Name;
      ASSERT_TRUE(QDir::setCurrent(Folder.Path()));
    }
  }
}

// A *.eraw file that was named but is not there is said so, in red, while
// the carried image is still the one used.
TEST_F(CommandLine, AMissingFileNamedThereIsReported) {
  TTestFolder settings;
  settings.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
  auto test = MakeTestWindow(settings, {QStringLiteral("Gone.eraw")});
  test->Show();
  const TMainForm& window = *test->Window;
  EXPECT_FALSE(window.ExternFirmware());
  EXPECT_TRUE(window.ResourceLoaded());
  const QStringList lines = LogLines(window);
  const QString expected = NoDeviceLine(FormatText(MessageText(LanguageEnglish, 31), "Gone.eraw"));
  const auto line = lines.indexOf(expected);
  ASSERT_NE(line, -1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(LogLineColour(window, static_cast<int>(line)), LogToneColour(ltError));
}

}  // namespace
