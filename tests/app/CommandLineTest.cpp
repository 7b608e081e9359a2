// The command line as the real window reads it.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include "AppTestSupport.h"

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
      // An existing *.eraw file, named in any letter case: its lower-cased path.
      {{QStringLiteral("NEW.ERAW")}, true, false, QStringLiteral("new.eraw")},
      {{QStringLiteral("/new.eraw")}, true, false, QStringLiteral("new.eraw")},
      // A file whose name here keeps its capitals is still found.
      {{QStringLiteral("Mixed.ERAW")}, true, false, QStringLiteral("Mixed.ERAW")},
      {{absolute}, true, false, absolute},
      // A *.raw file, a missing *.eraw file and a folder are ignored.
      {{QStringLiteral("plain.raw")}, false, false, {}},
      {{QStringLiteral("missing.eraw")}, false, false, {}},
      {{QStringLiteral("folder.eraw")}, false, false, {}},
      // Of several files the last one stays.
      {{QStringLiteral("new.eraw"), QStringLiteral("other.eraw")},
       true,
       false,
       QStringLiteral("other.eraw")},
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
  EXPECT_EQ(test->Window->edFWFile->currentText(), QStringLiteral("new.eraw"));
  test->Destroy();
  EXPECT_TRUE(settings.ReadSettings().contains(QStringLiteral("LastFile=new.eraw\r\n")));
}

}  // namespace
