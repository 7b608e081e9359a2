// SPDX-License-Identifier: Apache-2.0
// A driver library that other users may write is not loaded by the window:
// its log says so once, in red and without a device number.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "link/DriverApi.h"

namespace {

TEST(DriverRefusal, TheWindowSaysOnceWhichLibraryItDidNotLoad) {
  QTemporaryDir shared;
  ASSERT_TRUE(shared.isValid());
  const QString library = shared.filePath(QStringLiteral("libftd2xx.so"));
  ASSERT_TRUE(QFile::copy(BuildDir() + QStringLiteral("/sim/lib/libftd2xx.so"), library));
  ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), 0666), 0);
  // Loaded again from this search path, and afterwards from the usual one.
  UnloadDriverApisForTesting();
  const QByteArray usual = qgetenv("LD_LIBRARY_PATH");
  {
    const TScopedEnv path("LD_LIBRARY_PATH", QFile::encodeName(shared.path()) + ':' + usual);
    TTestFolder folder;
    folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    auto test = MakeTestWindow(folder);
    test->Show();
    // The trusted copy further along the search path serves instead.
    ASSERT_NE(FtdiApi.Module, nullptr);
    EXPECT_EQ(QFileInfo(FtdiApi.Module->fileName()).canonicalFilePath(),
              QFileInfo(BuildDir() + QStringLiteral("/sim/lib/libftd2xx.so")).canonicalFilePath());
    const QString refused =
        NoDeviceLine(FormatText(MessageText(LanguageEnglish, 98), library.toStdString()));
    const QStringList lines = LogLines(*test->Window);
    EXPECT_EQ(lines.count(refused), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(LogLineColour(*test->Window, static_cast<int>(lines.indexOf(refused))),
              QColor(255, 0, 0));
    test->Destroy();
  }
  UnloadDriverApisForTesting();
}

}  // namespace
