// SPDX-License-Identifier: Apache-2.0
// The window with FTDI devices that the kernel's serial driver holds, as a
// stock Linux PC has them: the emulator presents them as USB devices with
// ttyUSB nodes in a umockdev testbed, and this test program runs under
// umockdev's preload, so the window finds, opens and watches them through
// libudev, sysfs and the node exactly as it would real ones.
#include <QCheckBox>
#include <QTest>
#include <map>

#include "UpdateTestSupport.h"
#include "core/UdevMonitor.h"
#include "devices/DevicePanels.h"
#include "history/UpdateHistory.h"
#include "history/UpdateRecord.h"
#include "link/NodeMessages.h"

namespace {

class KernelSerialWindow : public TUpdateTest {
 protected:
  KernelSerialWindow() : TUpdateTest(true) {}

  // The window as the program wires it: device events from udev as well.
  void StartWithUdevEvents(const QStringList& settings = {}) {
    StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", Image), settings);
    TMainForm* window = Window->Window.get();
    QObject::connect(&Udev, &TUdevMonitor::devNodesChanged, window,
                     [window] { window->HandleDeviceChange(DBT_DEVNODES_CHANGED); });
    ASSERT_TRUE(Udev.Start());
  }
  bool PlugKernel(const std::string& serial, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--serial", serial, "--driver", "kernel"});
    return Plug(more);
  }
  int EntriesOf(DriverKind kind) {
    int count = 0;
    for (const auto& entry : Registry().Devices) {
      count += entry->Kind == kind ? 1 : 0;
    }
    return count;
  }

  const std::vector<std::uint8_t> Image = Body(3, 1, 700, 0x5A);
  TUdevMonitor Udev;
};

// Automatic updating on: the settings' fifth field of MainForm.
const QStringList AutoWrite = {QStringLiteral("MainForm=0,0,900,600,1,165,0,0")};

TEST_F(KernelSerialWindow, EachDeviceIsListedOnceByTheLinkThatServesItWithItsPort) {
  ASSERT_TRUE(PlugKernel("FT-A1", {"--mode", "bootloader"}));
  ASSERT_TRUE(PlugKernel("300401", {"--mode", "bootloader"}));
  // Not ours: the product string differs in case only.
  ASSERT_TRUE(PlugKernel("300402", {"--mode", "bootloader", "--description", "navrix"}));
  // Released from the kernel's driver: the FTDI library serves it.
  ASSERT_TRUE(Plug({"--serial", "100201", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--kind", "nxusb", "--serial", "200301", "--mode", "bootloader"}));
  StartWithUdevEvents();
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 4; }))
      << Log().join('\n').toStdString();

  EXPECT_EQ(EntriesOf(dkKernelSerial), 2);
  EXPECT_EQ(EntriesOf(dkFtdi), 1);
  EXPECT_EQ(EntriesOf(dkNxUsb), 1);
  EXPECT_EQ(Entry("FT-A1", dkFtdi), nullptr)
      << "the library lists it too, but it is not listed twice";
  for (const std::string serial : {"FT-A1", "300401"}) {
    TDevEntry* entry = Entry(serial, dkKernelSerial);
    ASSERT_NE(entry, nullptr) << serial;
    EXPECT_TRUE(entry->BootloaderMode) << serial;
    const auto info = Bus.deviceInfo(serial);
    EXPECT_EQ(entry->Node, info.at("node")) << serial;
    EXPECT_EQ(entry->Port, info.at("port")) << serial;
    ASSERT_NE(PanelOf(*entry), nullptr);
    const QString tip = PanelOf(*entry)->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("USB ") + QString::fromStdString(entry->Port)))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(entry->Node))) << tip.toStdString();
  }
  EXPECT_EQ(Entry("300402", dkKernelSerial), nullptr);
  // The FTDI library tells no USB path: its location id stands for the port.
  EXPECT_EQ(QString::fromStdString(Entry("100201", dkFtdi)->Port),
            QStringLiteral("loc:0x") +
                QString::number(std::stoi(Bus.deviceInfo("100201").at("slot")), 16).toUpper());
  // Which link serves FTDI devices is said once.
  EXPECT_EQ(Log().count(QString::fromStdString(LogDeviceColumn(0) + FormatMessage(91))), 1);
}

TEST_F(KernelSerialWindow, AutomaticUpdateWritesTheImageWholeAndTheOtherLinksAlongside) {
  ASSERT_TRUE(PlugKernel("1501", {"--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "1502", "--mode", "bootloader"}));
  const auto beforeSerial = Flash("1501");
  const auto beforeLibrary = Flash("1502");
  StartWithUdevEvents(AutoWrite);
  ASSERT_TRUE(WaitForUpdates(2)) << Log().join('\n').toStdString();
  EXPECT_EQ(Results(1501), std::vector<std::int32_t>{0});
  EXPECT_EQ(Results(1502), std::vector<std::int32_t>{0});
  EXPECT_TRUE(Flash("1501") == LaidOver(beforeSerial, LayoutE, Image));
  EXPECT_TRUE(Flash("1502") == LaidOver(beforeLibrary, LayoutE, Image));
}

TEST_F(KernelSerialWindow, AFirmwareDeviceSwitchedToItsBootloaderComesBackAsANewDevice) {
  ASSERT_TRUE(PlugKernel("1601", {"--mode", "firmware"}));
  const auto before = Flash("1601");
  StartWithUdevEvents(AutoWrite);
  ASSERT_TRUE(WaitUntil([&] {
    TDevEntry* entry = Entry("1601", dkKernelSerial);
    return entry != nullptr && entry->ReconnectRequired;
  })) << Log().join('\n').toStdString();
  EXPECT_EQ(Bus.deviceInfo("1601")["next-mode"], "bootloader");
  // The person unplugs it, and plugs it in again once the window has seen it
  // go; only udev tells the window.
  Session.reset();
  ASSERT_TRUE(Bus.unplug("1601"));
  ASSERT_TRUE(WaitUntil([&] { return Entry("1601", dkKernelSerial) == nullptr; }))
      << Log().join('\n').toStdString();
  ASSERT_TRUE(Bus.replug("1601"));
  ASSERT_TRUE(WaitForUpdates()) << Log().join('\n').toStdString();
  TDevEntry* entry = Entry("1601", dkKernelSerial);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->BootloaderMode);
  EXPECT_EQ(Results(1601), std::vector<std::int32_t>{0});
  EXPECT_TRUE(Flash("1601") == LaidOver(before, LayoutE, Image));
}

TEST_F(KernelSerialWindow, UnpluggedMidWriteEndsAsAnUnplugWhileTheOtherFinishes) {
  ASSERT_TRUE(PlugKernel("1701", {"--mode", "bootloader", "--fault", "unplug-after=10"}));
  ASSERT_TRUE(PlugKernel("1702", {"--mode", "bootloader"}));
  const auto before = Flash("1702");
  StartWithUdevEvents(AutoWrite);
  ASSERT_TRUE(WaitForUpdates(2)) << Log().join('\n').toStdString();
  const std::vector<std::int32_t> gone = Results(1701);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_NE(gone[0], 0);
  EXPECT_EQ(Results(1702), std::vector<std::int32_t>{0});
  EXPECT_TRUE(Flash("1702") == LaidOver(before, LayoutE, Image));
  // The device is gone from the window once its update has ended.
  EXPECT_TRUE(WaitUntil([&] { return Entry("1701", dkKernelSerial) == nullptr; }));
}

// A hub reset brings both devices back in the other order, so each finds
// the other's node; the window still has both. An update asked for before
// the next scan meets the other device at its node and writes nothing; once
// the scan has seen the new nodes, each device is written through its own.
TEST_F(KernelSerialWindow, DevicesThatSwappedNodesAreEachWrittenThroughTheirOwn) {
  ASSERT_TRUE(PlugKernel("2101", {"--mode", "bootloader"}));
  ASSERT_TRUE(PlugKernel("2102", {"--mode", "bootloader"}));
  const std::string firstNode = Bus.deviceInfo("2101").at("node");
  const std::string secondNode = Bus.deviceInfo("2102").at("node");
  const auto before2101 = Flash("2101");
  const auto before2102 = Flash("2102");
  StartWithUdevEvents();
  // No scan holds a node when the hub resets: a held node keeps its number.
  ASSERT_TRUE(WaitUntil([&] {
    return Registry().Devices.size() == 2 && !Registry().ScanRunning();
  })) << Log().join('\n').toStdString();
  ASSERT_NE(Window->Window->History(), nullptr);
  std::vector<TUpdateRecord> records;
  QObject::connect(Window->Window->History(), &TUpdateHistory::recordFate, Window->Window.get(),
                   [&records](const TUpdateRecord& record) { records.push_back(record); });

  const auto reset = Bus.run({"reset", "2102", "2101"});
  ASSERT_EQ(reset.exitCode, 0) << reset.err << Bus.serverLog();
  ASSERT_EQ(Bus.deviceInfo("2102").at("node"), firstNode) << "probed first, numbered first";
  ASSERT_EQ(Bus.deviceInfo("2101").at("node"), secondNode);
  TDevEntry* stale = Entry("2101", dkKernelSerial);
  ASSERT_NE(stale, nullptr);
  ASSERT_EQ(stale->Node, firstNode) << "no scan has run since the reset";
  ASSERT_TRUE(Registry().StartUpdate(*stale));
  ASSERT_TRUE(WaitForUpdates()) << Log().join('\n').toStdString();
  ASSERT_EQ(Results(2101).size(), 1u);
  EXPECT_NE(Results(2101)[0], 0);
  EXPECT_TRUE(Flash("2102") == before2102) << "the other device is never written";
  EXPECT_NE(LogIndex(2101, FormatMessage(NodeOfAnotherDeviceMessage, firstNode, std::string("2102"),
                                         Bus.deviceInfo("2102").at("port"))),
            -1)
      << Log().join('\n').toStdString();

  ASSERT_TRUE(WaitUntil([&] {
    TDevEntry* first = Entry("2101", dkKernelSerial);
    TDevEntry* second = Entry("2102", dkKernelSerial);
    return first != nullptr && second != nullptr && first->Node == secondNode &&
           second->Node == firstNode;
  })) << Log().join('\n').toStdString();
  for (const char* serial : {"2101", "2102"}) {
    ASSERT_TRUE(Registry().StartUpdate(*Entry(serial, dkKernelSerial))) << serial;
  }
  ASSERT_TRUE(WaitForUpdates(2)) << Log().join('\n').toStdString();
  EXPECT_EQ(Results(2101).back(), 0);
  EXPECT_EQ(Results(2102), std::vector<std::int32_t>{0});
  EXPECT_TRUE(Flash("2101") == LaidOver(before2101, LayoutE, Image));
  EXPECT_TRUE(Flash("2102") == LaidOver(before2102, LayoutE, Image));
  EXPECT_EQ(Bus.deviceInfo("2101").at("last-finish"), "success");
  EXPECT_EQ(Bus.deviceInfo("2102").at("last-finish"), "success");

  // Every record names the device that was written, at its own port.
  ASSERT_TRUE(WaitUntil([&] { return records.size() == 3; }));
  std::map<QString, std::vector<bool>> outcomes;
  for (const TUpdateRecord& record : records) {
    EXPECT_EQ(record.Port.toStdString(), Bus.deviceInfo(record.SerialText.toStdString()).at("port"))
        << record.SerialText.toStdString();
    outcomes[record.SerialText].push_back(record.Succeeded());
  }
  EXPECT_EQ(outcomes[QStringLiteral("2101")], (std::vector<bool>{false, true}));
  EXPECT_EQ(outcomes[QStringLiteral("2102")], (std::vector<bool>{true}));
}

TEST_F(KernelSerialWindow, UdevEventsAloneBringDevicesInAndTakeThemAway) {
  StartWithUdevEvents();
  ASSERT_TRUE(WaitForScans());
  // Nothing but the testbed's add and remove events reaches the window: the
  // emulator's session announcements go to a socket nobody connects.
  Session.reset();
  ASSERT_TRUE(PlugKernel("1801", {"--mode", "bootloader"}));
  ASSERT_TRUE(WaitUntil([&] { return Entry("1801", dkKernelSerial) != nullptr; }))
      << Log().join('\n').toStdString();
  ASSERT_TRUE(Bus.unplug("1801"));
  EXPECT_TRUE(WaitUntil([&] { return Entry("1801", dkKernelSerial) == nullptr; }))
      << Log().join('\n').toStdString();
  EXPECT_NE(LogIndex(1801, Message(6)), -1);
}

}  // namespace
