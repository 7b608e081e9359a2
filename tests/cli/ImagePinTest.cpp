// SPDX-License-Identifier: Apache-2.0
// Images pinned by the SHA-256 of their bytes, with nxfwflash against the
// emulator: an image that differs from the pin (on the command line or in
// the settings) is refused before any device is touched, naming the file
// and both hashes; approval required without a server refuses too.
#include <QCryptographicHash>
#include <QFile>

#include "FlashProgramFixture.h"
#include "history/ImagePolicy.h"
#include "messages/Language.h"

namespace {

using ImagePin = TFlashProgramTest;

QString Sha256Of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromLatin1(
      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The same image with one byte changed far past the part its own checksum
// covers: the image format still takes it.
QString ChangedCopy(const QString& image, const QString& copy) {
  QFile in(image);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray bytes = in.readAll();
  bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 0x5A);
  QFile out(copy);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  return copy;
}

TEST_F(ImagePin, AnImageThatDiffersFromThePinIsRefusedBeforeAnyDevice) {
  const QString image = WriteImage("NXSV-10.80", 20, 0x31);
  const QString pin = Sha256Of(image);
  const QString changed = ChangedCopy(image, Station.Path(QStringLiteral("changed.eraw")));
  const QString changedSha = Sha256Of(changed);
  ASSERT_NE(pin, changedSha);
  ASSERT_TRUE(PlugBootloader("9201", "ftdi"));

  const TFlashRun refused = Run({"write", changed, "--serial", "9201", "--expect-sha256",
                                 pin.toUpper(), "--language", "english", "--json"});
  EXPECT_EQ(refused.ExitStatus, 2) << refused.Err.toStdString();
  for (const QString& named : {changed, pin, changedSha}) {
    EXPECT_TRUE(refused.Err.contains(named)) << named.toStdString() << refused.Err.toStdString();
  }
  EXPECT_TRUE(OfType(JsonLines(refused.Out), "result").empty());
  EXPECT_EQ(Bus.deviceInfo("9201")["last-finish"], "") << "no device is touched";

  const TFlashRun written =
      Run({"write", image, "--serial", "9201", "--expect-sha256", pin, "--json"});
  EXPECT_EQ(written.ExitStatus, 0) << written.Err.toStdString();
  EXPECT_TRUE(HoldsImage("9201", FirstStartE));
}

TEST_F(ImagePin, TheSettingsPinTheImageAndTheCommandLineGoesFirst) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x32);
  const QString pin = Sha256Of(image);
  const QString other(64, QLatin1Char('0'));
  ASSERT_TRUE(PlugBootloader("9202", "nxusb"));
  Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                         QStringLiteral("[IMAGES]"), QStringLiteral("ExpectSha256=") + other});
  const TFlashRun refused = Run({"write", image, "--serial", "9202"});
  EXPECT_EQ(refused.ExitStatus, 2);
  EXPECT_TRUE(refused.Err.contains(other) && refused.Err.contains(pin))
      << refused.Err.toStdString();
  EXPECT_EQ(Bus.deviceInfo("9202")["last-finish"], "");
  // watch as well: nothing is waited for with an image that is not written.
  const TFlashRun watch = Run({"watch", image, "--count", "1"});
  EXPECT_EQ(watch.ExitStatus, 2);
  EXPECT_TRUE(watch.Err.contains(other)) << watch.Err.toStdString();

  const TFlashRun written = Run({"write", image, "--serial", "9202", "--expect-sha256", pin});
  EXPECT_EQ(written.ExitStatus, 0) << written.Err.toStdString();

  // A pin that cannot be read pins nothing, and nothing unpinned goes out.
  Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                         QStringLiteral("[IMAGES]"), QStringLiteral("ExpectSha256=not-a-hash")});
  const TFlashRun unreadable = Run({"write", image, "--serial", "9202"});
  EXPECT_EQ(unreadable.ExitStatus, 2);
  EXPECT_TRUE(unreadable.Err.contains(QStringLiteral("ExpectSha256=not-a-hash")))
      << unreadable.Err.toStdString();
}

TEST_F(ImagePin, ABadHashOnTheCommandLineIsAUsageError) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x33);
  for (const QString& bad :
       {QString(63, QLatin1Char('a')), QString(65, QLatin1Char('a')),
        QString(63, QLatin1Char('a')) + QLatin1Char('g'), QStringLiteral("")}) {
    const TFlashRun run = Run({"write", image, "--all", "--expect-sha256", bad});
    EXPECT_EQ(run.ExitStatus, 2) << bad.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("--expect-sha256"))) << run.Err.toStdString();
  }
  // Only where an image is written.
  EXPECT_EQ(Run({"list", "--expect-sha256", QString(64, QLatin1Char('a'))}).ExitStatus, 2);
}

TEST_F(ImagePin, ApprovalRequiredWithoutAServerIsRefused) {
  const QString image = WriteImage("NXSV-10.80", 2, 0x34);
  ASSERT_TRUE(PlugBootloader("9203", "ftdi"));
  Station.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english"),
                         QStringLiteral("[IMAGES]"), QStringLiteral("RequireApproved=1")});
  const TFlashRun run = Run({"write", image, "--serial", "9203"});
  EXPECT_EQ(run.ExitStatus, 2);
  CurrentLanguage = LanguageEnglish;
  EXPECT_TRUE(run.Err.contains(QString::fromStdString(
      FormatMessage(msgApprovalsNeedServer, image.toStdString(), Sha256Of(image).toStdString()))))
      << run.Err.toStdString();
  EXPECT_EQ(Bus.deviceInfo("9203")["last-finish"], "");
  // Approving needs the server as well, and says so.
  const TFlashRun approve = Run({"image", "approve", image, "--language", "english"});
  EXPECT_EQ(approve.ExitStatus, 1);
  EXPECT_TRUE(approve.Err.contains(QStringLiteral("none is named"))) << approve.Err.toStdString();
}

}  // namespace
