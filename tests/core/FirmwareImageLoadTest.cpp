// SPDX-License-Identifier: Apache-2.0
// Loading an image file the way both front ends do: the lines that say why
// a load fails, and a file too large to be an image refused by its size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/FirmwareImageLoad.h"
#include "core/FirmwareSource.h"
#include "core/ImageFileMessages.h"
#include "firmware/FirmwareImageBuilder.h"
#include "messages/Language.h"

namespace {

class FirmwareImageLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    CurrentLanguage = LanguageEnglish;
  }

  QString Write(const QString& name, const std::vector<std::uint8_t>& bytes) {
    QFile file(Folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return file.fileName();
  }
  // A file of `size` bytes that holds nothing on the disk.
  QString Sparse(const QString& name, qint64 size) {
    QFile file(Folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return file.fileName();
  }
  bool Load(const QString& path) {
    return LoadFirmwareImageFile(path, Version, Blocks, Read,
                                 [this](const std::string& line) { Lines.push_back(line); });
  }

  QTemporaryDir Folder;
  TFirmwareVersion Version;
  TFirmwareBlockList Blocks;
  TImageRead Read;
  std::vector<std::string> Lines;
};

TEST_F(FirmwareImageLoad, AGoodImageGivesItsBlockAndSaysWhichItWas) {
  const std::vector<std::uint8_t> image =
      BuildFirmwareImage("NXSV-10.80", "01.02.2023 04:05:06", std::vector<std::uint8_t>(4096, 7));
  const QString path = Write("good.eraw", image);
  ASSERT_TRUE(Load(path));
  EXPECT_TRUE(Lines.empty());
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0]->Size, 4096u);
  EXPECT_EQ(Version.FormatVersion(), "NXSV-10.80");
  EXPECT_EQ(Read.Source, QFileInfo(path).absoluteFilePath().toStdString());
  EXPECT_EQ(Read.Sha256.size(), 64u);
}

// Each reason has its line, and "Firmware loading error" comes last.
TEST_F(FirmwareImageLoad, EachFailureSaysWhyThenThatTheLoadFailed) {
  const std::string missing = Folder.filePath("missing.eraw").toStdString();
  const std::string tooLarge = Folder.filePath("large.eraw").toStdString();
  const std::string huge = Folder.filePath("huge.eraw").toStdString();
  struct TCase {
    QString Path;
    std::vector<std::string> Lines;
    bool Read = false;  // its bytes were read (and hashed)
  };
  const std::string folder = Folder.filePath("folder.eraw").toStdString();
  const std::string fifo = Folder.filePath("fifo.eraw").toStdString();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<TCase> cases = {
      {QString::fromStdString(folder),
       {FormatText(MessageText(LanguageEnglish, MsgImageFileUnreadable), folder,
                   MessageText(LanguageEnglish, MsgIsAFolder)),
        MessageText(LanguageEnglish, 30)}},
      {QString::fromStdString(fifo),
       {FormatText(MessageText(LanguageEnglish, MsgImageFileUnreadable), fifo,
                   MessageText(LanguageEnglish, MsgNotARegularFile)),
        MessageText(LanguageEnglish, 30)}},
      {QString::fromStdString(missing),
       {FormatText(MessageText(LanguageEnglish, 31), missing), MessageText(LanguageEnglish, 30)}},
      // The file of the wrong size is named.
      {Write("short.eraw", {1, 2, 3}),
       {FormatText(MessageText(LanguageEnglish, MsgWrongSizeOfFile),
                   Folder.filePath("short.eraw").toStdString()),
        MessageText(LanguageEnglish, 30)},
       true},
      // One byte past the longest image, and far past it.
      {Sparse("large.eraw", LargestImage + 1),
       {FormatText(MessageText(LanguageEnglish, MsgImageFileTooLarge), tooLarge,
                   static_cast<long long>(LargestImage + 1), static_cast<long long>(LargestImage)),
        MessageText(LanguageEnglish, 30)}},
      {Sparse("huge.eraw", qint64{1} << 32),
       {FormatText(MessageText(LanguageEnglish, MsgImageFileTooLarge), huge, 1LL << 32,
                   static_cast<long long>(LargestImage)),
        MessageText(LanguageEnglish, 30)}},
  };
  for (const TCase& c : cases) {
    Lines.clear();
    EXPECT_FALSE(Load(c.Path)) << c.Path.toStdString();
    EXPECT_EQ(Lines, c.Lines) << c.Path.toStdString();
    EXPECT_TRUE(Blocks.empty());
    EXPECT_EQ(Read.Sha256.empty(), !c.Read) << c.Path.toStdString();
  }
}

// The longest image is still read and checked: its body is over the block
// limit, which the checker raises as the window's error box shows it.
TEST_F(FirmwareImageLoad, TheLongestImageIsReadAndChecked) {
  const std::vector<std::uint8_t> body(static_cast<std::size_t>(LargestImage) - 18, 0x11);
  const QString path = Write("longest.eraw", BuildFirmwareImage("NXSV-10.80", std::nullopt, body));
  ASSERT_EQ(QFileInfo(path).size(), LargestImage);
  EXPECT_THROW(Load(path), EFirmwareBlockTooBig);
  EXPECT_EQ(Read.Sha256.size(), 64u) << "it was read";
}

}  // namespace
