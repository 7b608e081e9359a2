// SPDX-License-Identifier: Apache-2.0
// Updates that must not be disturbed by what happens around them: a device
// whose number another device shares going away, a scan asking an update to
// stop while the window ends it, and the program closing mid-way.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "core/LogFile.h"
#include "protocol/ReadVersion.h"
#include "protocol/WriteProcess.h"

namespace {

using SafetyTest = TUpdateTest;

void ClickUpdateOf(TDevEntry* entry) {
  ASSERT_NE(entry, nullptr);
  QTest::mouseClick(PanelOf(*entry)->UpdateButton, Qt::LeftButton);
}

// Two devices whose numbers collide are both updated; one of them is
// unplugged half-way. The other's update goes on to the end.
struct TTwinCase {
  const char* Name;
  const char* Gone;
  const char* Stays;
};

class NumberTwins : public SafetyTest, public ::testing::WithParamInterface<TTwinCase> {};

TEST_P(NumberTwins, UnpluggingOneLeavesTheOtherUpdating) {
  const TTwinCase& c = GetParam();
  const auto body = Body(8, -1, 0, 0x33);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  ASSERT_TRUE(WaitForScans());
  const auto before = [&] {
    for (const char* serial : {c.Gone, c.Stays}) {
      EXPECT_TRUE(Plug({"--serial", serial, "--mode", "bootloader", "--written-version",
                        "NXSV-10.80", "--fault", "latency=15"}));
    }
    EXPECT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 2; }));
    return Flash(c.Stays);
  }();
  ASSERT_EQ(Registry().Devices.size(), 2u);
  TDevEntry* stays = Entry(c.Stays);
  ClickUpdateOf(Entry(c.Gone));
  ClickUpdateOf(stays);
  ASSERT_TRUE(WaitUntil([&] { return Bus.deviceInfo(c.Gone)["open"] == "yes"; }));
  ASSERT_TRUE(Bus.unplug(c.Gone));

  ASSERT_TRUE(WaitUntil([&] { return Entry(c.Gone) == nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return Bus.deviceInfo(c.Stays)["last-finish"] == "success"; }));
  ASSERT_TRUE(WaitUntil([&] { return stays->WriteThread == nullptr; }));
  EXPECT_EQ(Entry(c.Stays), stays) << "the other device keeps its entry";
  EXPECT_FALSE(stays->Missing);
  EXPECT_EQ(Bus.deviceInfo(c.Stays)["firmware"], "NXSV-10.80");
  EXPECT_EQ(Flash(c.Stays), LaidOver(before, LayoutE, body));
  EXPECT_EQ(Registry().Devices.size(), 1u) << "the gone device left no entry behind";

  // It comes back: found as the new device it is, beside the other.
  ASSERT_TRUE(Bus.replug(c.Gone));
  ASSERT_TRUE(WaitUntil([&] { return Entry(c.Gone) != nullptr; }));
  EXPECT_EQ(Registry().Devices.size(), 2u);
  EXPECT_EQ(Entry(c.Stays), stays);
}

INSTANTIATE_TEST_SUITE_P(SafetyTest, NumberTwins,
                         ::testing::Values(TTwinCase{"TextsThatAreNoNumber", "ABC", "XYZ"},
                                           TTwinCase{"LeadingZeros", "007", "7"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The scan holds the device list while it asks the update of a vanished
// device to stop; the window must not free that update meanwhile. The scan
// is held between finding the update and asking it to stop until the
// update has ended, then the test looks whether its object still lives.
std::mutex LiveMutex;
std::set<const void*> LiveUpdates;
std::atomic<bool> HookEntered = false;
std::atomic<bool> UpdateEnded = false;
std::atomic<bool> StopReachedAFreedUpdate = false;

bool UpdateIsLive(const TWriteThread* update) {
  std::lock_guard lock(LiveMutex);
  return LiveUpdates.count(update) != 0;
}

void HoldTheScanUntilTheUpdateHasEnded(TWriteThread* update) {
  HookEntered = true;
  const auto waitFor = [](const auto& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  waitFor([] { return UpdateEnded.load(); }, std::chrono::seconds(30));
  // Time for the window to take the update's end and free it, unless it
  // waits for the device list.
  waitFor([update] { return !UpdateIsLive(update); }, std::chrono::seconds(3));
  if (!UpdateIsLive(update)) {
    StopReachedAFreedUpdate = true;
  }
}

TEST_F(SafetyTest, TheScanNeverAsksAFreedUpdateToStop) {
  const auto body = Body(8, -1, 0, 0x44);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("2101"));
  ASSERT_TRUE(Bus.setFaults("2101", {"latency=150"}));
  ClickUpdate(2101);
  TWriteThread* update = Entry(2101)->WriteThread;
  ASSERT_NE(update, nullptr);
  {
    std::lock_guard lock(LiveMutex);
    LiveUpdates.insert(update);
  }
  QObject::connect(update, &QObject::destroyed, [update] {
    std::lock_guard lock(LiveMutex);
    LiveUpdates.erase(update);
  });
  QObject::connect(
      update, &QThread::finished, update, [] { UpdateEnded = true; }, Qt::DirectConnection);
  TReadVersion::BeforeStopRequest = HoldTheScanUntilTheUpdateHasEnded;

  // The device stays plugged and writing, but the next scan does not list it
  // (its description stays empty for longer than the scan waits).
  ASSERT_TRUE(Bus.setFaults("2101", {"latency=150", "empty-description=60"}));
  (*Window)->HandleDeviceChange(DBT_DEVNODES_CHANGED);
  ASSERT_TRUE(WaitUntil([] { return HookEntered.load(); }, 60000))
      << Log().join('\n').toStdString();
  // Now the update ends while the scan is about to ask it to stop.
  ASSERT_TRUE(Bus.unplug("2101"));
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_TRUE(WaitForScans());
  TReadVersion::BeforeStopRequest = nullptr;

  EXPECT_FALSE(StopReachedAFreedUpdate) << "the stop request reached a freed update";
  EXPECT_TRUE(WaitUntil([&] { return Entry(2101) == nullptr; }));
}

// Closing the program while devices are written: asked first when closed by
// hand; then each update stops at its next exchange, tells its device that it
// failed, and leaves a red line in the log and the log file.
class ClosingMidUpdate : public SafetyTest {
 protected:
  void StartTwoUpdates() {
    const auto body = Body(8, -1, 0, 0x55);
    // Log file on: position 7 of "MainForm".
    StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body),
                  {QStringLiteral("MainForm=0,0,900,600,0,165,1,0")});
    ASSERT_TRUE(WaitForScans());
    ASSERT_TRUE(PlugAndAdopt("2201", {"--written-version", "NXSV-10.80"}));
    ASSERT_TRUE(PlugAndAdopt("2202", {"--kind", "nxusb", "--processor", "0x0000BC88",
                                      "--written-version", "NXSV-10.80"}));
    for (const char* serial : {"2201", "2202"}) {
      ASSERT_TRUE(Bus.setFaults(serial, {"latency=20"}));
    }
    WatchPanel(2201);
    WatchPanel(2202);
    ClickUpdate(2201);
    ClickUpdate(2202);
    ASSERT_TRUE(WaitUntil([&] { return !Snapshots(2201).empty() && !Snapshots(2202).empty(); }));
  }

  QString StoppedLine(std::int32_t device) const {
    return QString::fromStdString(LogDeviceColumn(device) + Message(75));
  }

  QStringList LogFileLines() const {
    QFile file(QDir(Folder.Path()).filePath(QStringLiteral("Logs/")) +
               LogFileName(QDateTime::currentDateTime()));
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    const QByteArray bytes = file.readAll().mid(2);  // after the byte-order mark
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2)
        .split(QStringLiteral("\r\n"));
  }

  void ExpectStoppedAndRecorded() {
    for (const char* serial : {"2201", "2202"}) {
      auto info = Bus.deviceInfo(serial);
      EXPECT_EQ(info["open"], "no") << serial;
      EXPECT_EQ(info["last-finish"], "failure") << serial << ": told that the update failed";
      EXPECT_EQ(info["firmware"], "NXSV-10.70") << serial;
    }
    const QStringList lines = LogFileLines();
    for (std::int32_t device : {2201, 2202}) {
      const QString stopped = StoppedLine(device);
      EXPECT_EQ(lines.filter(stopped).size(), 1) << lines.join('\n').toStdString();
      EXPECT_TRUE(lines.filter(stopped).value(0).endsWith(stopped)) << device;
    }
  }
};

TEST_F(ClosingMidUpdate, ByHandAsksFirstAndNoKeepsTheUpdatesRunning) {
  StartTwoUpdates();
  Window->AnswerYes = false;
  (*Window)->close();
  ASSERT_EQ(Window->Questions.size(), 1u);
  EXPECT_EQ(Window->Questions[0].Title, QStringLiteral("Navrix Firmware Loader"));
  EXPECT_EQ(Window->Questions[0].Text, QString::fromStdString(Message(74)));
  EXPECT_TRUE((*Window)->isVisible());
  EXPECT_FALSE((*Window)->Closing());

  ASSERT_TRUE(WaitForUpdates(2));
  EXPECT_EQ(Results(2201), std::vector<std::int32_t>{TWriteThread::rcSuccess});
  EXPECT_EQ(Results(2202), std::vector<std::int32_t>{TWriteThread::rcSuccess});

  // With nothing running, closing asks nothing.
  (*Window)->close();
  EXPECT_EQ(Window->Questions.size(), 1u);
  EXPECT_FALSE((*Window)->isVisible());
}

TEST_F(ClosingMidUpdate, ByHandAndConfirmedStopsEveryUpdateWithARecord) {
  StartTwoUpdates();
  Window->AnswerYes = true;
  (*Window)->close();
  ASSERT_EQ(Window->Questions.size(), 1u);
  EXPECT_TRUE((*Window)->Closing());
  Window->Destroy();
  ExpectStoppedAndRecorded();
}

TEST_F(ClosingMidUpdate, TheEndOfTheSessionStopsEveryUpdateWithoutAsking) {
  StartTwoUpdates();
  (*Window)->CloseWithoutAsking();
  EXPECT_TRUE(Window->Questions.empty());
  Window->Destroy();
  ExpectStoppedAndRecorded();
}

}  // namespace
