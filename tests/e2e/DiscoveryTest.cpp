// SPDX-License-Identifier: Apache-2.0
// Finding devices with the real window: adoption with its log lines and
// panels, removal, and the device area's height.
#include <QPushButton>

#include "DeviceWindowFixture.h"
#include "app/EventLog.h"

namespace {

using DiscoveryTest = TDeviceWindowTest;

// The NXUSB device is plugged in first on purpose: the order expected below then cannot come from
// the order of plugging.
TEST_F(DiscoveryTest, DevicesAttachedAtStartAreAdoptedFtdiFirst) {
  ASSERT_TRUE(Plug({"--kind", "nxusb", "--serial", "2002", "--mode", "bootloader", "--processor",
                    "0x0000BC88", "--firmware", "NXSV-10.70", "--loader", "NXSV-1.05"}));
  ASSERT_TRUE(Plug({"--kind", "ftdi", "--serial", "1001", "--mode", "bootloader", "--firmware",
                    "NXSV-10.70", "--loader", "NXSV-1.05"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());

  ASSERT_EQ(Registry().Devices.size(), 2u);
  EXPECT_EQ(Registry().Devices[0]->SerialNumber, 1001);
  EXPECT_EQ(Registry().Devices[1]->SerialNumber, 2002);
  const std::vector<std::string> expected = {Message(7), "Firmware version NXSV-10.70",
                                             "Bootloader version NXSV-1.05",
                                             "Processor ID 0x26013F37", Message(12)};
  // Starting at -1 makes one comparison catch both faults: a missing line has index -1 and is not
  // greater, and a line out of order is not greater than its predecessor. Other lines may stand in
  // between.
  int previous = -1;
  for (const auto& text : expected) {
    const int index = LogIndex(1001, text);
    EXPECT_GT(index, previous) << text;
    previous = index;
  }
  // Here previous is the index of the last line expected for 1001, so adoption of 2002 must begin
  // after that of 1001 has ended.
  EXPECT_GT(LogIndex(2002, Message(7)), previous) << "the NXUSB device comes second";
  // Two devices give 192, which is 2 times the 96 expected for a single one in the unplug test.
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 192);
  // An assertion, since the lines after it dereference the panel.
  ASSERT_NE(Panel(1001), nullptr);
  EXPECT_EQ(Panel(1001)->title(), "Device1001");
  EXPECT_TRUE(Panel(1001)->UpdateButton->isEnabled());
  EXPECT_EQ(Panel(1001)->StatusLabel->text().toStdString(), Message(7));
}

TEST_F(DiscoveryTest, NoDeviceLeavesTheAreaAtItsSmallestHeight) {
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  EXPECT_TRUE(Registry().Devices.empty());
  // The empty area is 90 high, a little less than the 96 for one device.
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 90);
}

TEST_F(DiscoveryTest, UnpluggedDeviceIsRemovedAndAStillAttachedOneKeepsItsPanel) {
  ASSERT_TRUE(Plug({"--serial", "1101", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "1102", "--mode", "bootloader"}));
  StartWindow();
  ASSERT_TRUE(WaitForScans());
  // Kept only to compare addresses after the scan: a panel rebuilt for 1102 with the same title
  // would otherwise go unnoticed.
  TFWLoaderDevGroup* kept = Panel(1102);
  // Marks where the log stands, so that the adoption lines of both devices are left out of the
  // check below.
  const int linesBefore = static_cast<int>(Log().size());

  ASSERT_TRUE(Bus.unplug("1101"));
  ASSERT_TRUE(WaitForScans());
  EXPECT_EQ(Entry(1101), nullptr);
  EXPECT_EQ(Panel(1102), kept) << "the attached device keeps its panel";
  const QStringList after = Log().mid(linesBefore);
  // Exactly one new line means that the removal was logged once and that 1102 was not announced
  // again.
  ASSERT_EQ(after.size(), 1) << after.join('\n').toStdString();
  EXPECT_EQ(after[0], QString::fromStdString(LogDeviceColumn(1101) + Message(6)));
  EXPECT_EQ((*Window)->DevPanel->minimumHeight(), 96);
}

}  // namespace
