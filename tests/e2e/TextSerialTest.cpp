// SPDX-License-Identifier: Apache-2.0
// Devices listed by serial texts that are not their numbers' decimal form:
// each is named by its text on its panel and in every log line about it,
// the lines of the scan and of its update included, so that two devices
// whose texts both read as -1 are told apart.
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "UpdateTestSupport.h"
#include "messages/LogDevice.h"

namespace {

QString Column(const std::string& serial) {
  return QString::fromStdString(
      LogDeviceColumn(TLogDevice{SerialTextToNumber(serial.c_str()), serial, {}}));
}

struct TListed {
  const char* Serial;
  DriverKind Kind;
  const char* Mode;
};

constexpr TListed Listed[] = {{"FT-A1", dkFtdi, "bootloader"},
                              {"NX-B2", dkNxUsb, "bootloader"},
                              {"007", dkFtdi, "bootloader"},
                              {"FX-C3", dkFtdi, "firmware"}};

using TextSerials = TUpdateTest;

TEST_F(TextSerials, NameTheirPanelsAndEveryLogLine) {
  for (const TListed& device : Listed) {
    ASSERT_TRUE(Plug(
        {"--kind", DriverKindName(device.Kind), "--serial", device.Serial, "--mode", device.Mode}));
  }
  StartCarried();
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == std::size(Listed); }));
  ProcessEvents();
  for (const TListed& device : Listed) {
    SCOPED_TRACE(device.Serial);
    TDevEntry* entry = Entry(device.Serial, device.Kind);
    ASSERT_NE(entry, nullptr);
    const TFWLoaderDevGroup* panel = PanelOf(*entry);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), QStringLiteral("Device") + QLatin1String(device.Serial));
    EXPECT_EQ(panel->SerialValue->text(), QLatin1String(device.Serial));
    EXPECT_TRUE(Log().contains(Column(device.Serial) + QString::fromStdString(Message(7))));
  }
  // The scan's own line about the device it asks to start its loader.
  EXPECT_TRUE(Log().contains(Column("FX-C3") + QString::fromStdString(Message(39))));
  const QString minusOne = QString::fromStdString(LogDeviceColumn(-1));
  const QString seven = QString::fromStdString(LogDeviceColumn(7));
  for (const QString& line : Log()) {
    EXPECT_FALSE(line.startsWith(minusOne) || line.startsWith(seven)) << line.toStdString();
  }

  // The update's lines come from its own thread.
  const int first = static_cast<int>(Log().size());
  QTest::mouseClick(PanelOf(*Entry("FT-A1", dkFtdi))->UpdateButton, Qt::LeftButton);
  ASSERT_TRUE(WaitForUpdates());
  ProcessEvents();
  const QStringList update = Log().mid(first);
  const QString column = Column("FT-A1");
  EXPECT_TRUE(update.contains(column + QString::fromStdString(Message(15))));
  const auto about = [&](const QRegularExpression& text) {
    for (const QString& line : update) {
      if (line.startsWith(column) && text.match(line.mid(column.size())).hasMatch()) {
        return true;
      }
    }
    return false;
  };
  // "Part N of M", message 62, from the write thread.
  EXPECT_TRUE(about(QRegularExpression(QStringLiteral("^\\(\\s*\\d+\\)\\tPart \\d+ of \\d+$"))));
  EXPECT_TRUE(about(Timed(25))) << update.join('\n').toStdString();
  for (const QString& line : update) {
    EXPECT_FALSE(line.startsWith(minusOne)) << line.toStdString();
  }
}

}  // namespace
