// SPDX-License-Identifier: Apache-2.0
// The registry as a front end without widgets sees it: a scan lists the
// devices, an update runs and ends, and its end, a stop and an unplug reach
// the view in order, with the counts the window's title shows.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "firmware/FirmwareImageBuilder.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"
#include "registry/DeviceRegistry.h"
#include "tests/sim/SimBus.h"
#include "tests/workers/RecordingHost.h"

namespace {

using nxfw::testkit::SimBus;

constexpr std::uint32_t TableEFirstStart = 0x0A000;

// Serves the workers as the window does; while held, an update's thread
// waits at its next line or progress step, so that its end can be put off
// for as long as a test needs.
class THoldingHost : public TRecordingHost {
 public:
  void Hold() {
    std::lock_guard lock(Gate);
    Held = true;
  }
  void Release() {
    {
      std::lock_guard lock(Gate);
      Held = false;
    }
    Opened.notify_all();
  }
  // An update's thread is waiting at the gate.
  bool Waiting() {
    std::lock_guard lock(Gate);
    return Waiters > 0;
  }

  void PostLogLine(LogTone tone, std::int32_t device, const std::string& text) override {
    WaitWhileHeld();
    TRecordingHost::PostLogLine(tone, device, text);
  }
  void PostProgress(TDevEntry& device, int percent) override {
    WaitWhileHeld();
    TRecordingHost::PostProgress(device, percent);
  }

 private:
  void WaitWhileHeld() {
    if (qobject_cast<TWriteThread*>(QThread::currentThread()) == nullptr) {
      return;
    }
    std::unique_lock lock(Gate);
    ++Waiters;
    Opened.wait(lock, [this] { return !Held; });
    --Waiters;
  }

  std::mutex Gate;
  std::condition_variable Opened;
  bool Held = false;
  int Waiters = 0;
};

// Logs and view calls as one sequence of events, so that their order shows.
class TRecordingFrontEnd : public IRegistryHost, public IDeviceView {
 public:
  std::vector<std::string> Events;
  std::vector<TUpdateOutcome> Outcomes;
  THoldingHost Workers;
  bool AutoWrite = false;

  void LogDeviceText(LogTone, std::int32_t device, const std::string& text) override {
    Events.push_back("log " + std::to_string(device) + ": " + text);
  }
  bool AutoWriteChecked() const override { return AutoWrite; }
  IWorkerHost& WorkerHost() override { return Workers; }

  void DeviceAdded(TDevEntry& entry) override { Events.push_back("added " + entry.SerialText); }
  void StatusChanged(TDevEntry& entry, const std::string& text, LogTone) override {
    Events.push_back("status " + entry.SerialText + ": " + text);
  }
  void UpdateStarted(TDevEntry& entry) override { Events.push_back("started " + entry.SerialText); }
  void UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome, bool gone) override {
    Events.push_back("finished " + entry.SerialText + (gone ? " gone" : ""));
    Outcomes.push_back(outcome);
  }
  void DeviceListChanged() override { Events.push_back("list"); }

  bool Has(const std::string& event) const {
    return std::find(Events.begin(), Events.end(), event) != Events.end();
  }
  // Where `event` first stands; Events.size() when it does not.
  std::size_t IndexOf(const std::string& event) const {
    return static_cast<std::size_t>(std::find(Events.begin(), Events.end(), event) -
                                    Events.begin());
  }
};

class DeviceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Bus.start()) << Bus.serverLog();
    Registry.ShowIn(FrontEnd);
    Registry.SetRetryDelays({});
    Body.assign(3 * 4096, 0);
    for (std::size_t i = 0; i < Body.size(); ++i) {
      Body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    FrontEnd.Workers.Image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", Body);
  }

  // Runs the event loop until `done` holds (bounded); false when it never did.
  static bool WaitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) {
        loop.quit();
      }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) {
      loop.exec();
    }
    return done();
  }

  bool Scan() {
    bool finished = false;
    const auto connection = QObject::connect(&Registry, &TDeviceRegistry::scanFinished,
                                             [&finished] { finished = true; });
    const bool started = Registry.StartScan();
    const bool ended = started && WaitUntil([&finished] { return finished; });
    QObject::disconnect(connection);
    return ended;
  }

  TDevEntry* Entry(const std::string& serial) {
    for (const auto& entry : Registry.Devices) {
      if (entry->SerialText == serial) {
        return entry.get();
      }
    }
    return nullptr;
  }

  // The device's update has reached its sectors (or already ended).
  bool Writing(const std::string& serial) {
    const TWriteThread* thread = Entry(serial) != nullptr ? Entry(serial)->WriteThread : nullptr;
    return thread == nullptr || thread->CurrentSector >= 0;
  }

  bool PlugBootloader(const std::string& serial, std::vector<std::string> more = {}) {
    std::vector<std::string> options{"--serial",   serial,        "--mode",
                                     "bootloader", "--processor", "0x26013F37"};
    options.insert(options.end(), more.begin(), more.end());
    return Bus.plug(options);
  }

  SimBus Bus;
  TRecordingFrontEnd FrontEnd;
  TDeviceRegistry Registry{FrontEnd};
  std::vector<std::uint8_t> Body;
};

std::string Message(int index) {
  return MessageText(LanguageEnglish, index);
}

TEST_F(DeviceRegistryTest, AnUpdateRunsAndEndsThroughTheView) {
  ASSERT_TRUE(PlugBootloader("3101"));
  ASSERT_TRUE(Bus.plug({"--serial", "3102", "--kind", "nxusb", "--mode", "firmware"}));
  Registry.SetSwitchFirmwareDevices(false);
  ASSERT_TRUE(Scan());
  ASSERT_NE(Entry("3101"), nullptr);
  ASSERT_NE(Entry("3102"), nullptr);
  EXPECT_TRUE(FrontEnd.Has("added 3101"));
  EXPECT_TRUE(FrontEnd.Has("added 3102"));
  EXPECT_LT(FrontEnd.IndexOf("log 3101: " + Message(7)), FrontEnd.IndexOf("added 3101"));
  EXPECT_EQ(Bus.deviceInfo("3102")["next-mode"], "") << "switching was turned off";
  EXPECT_EQ(Registry.Counts().Listed, 2);

  EXPECT_FALSE(Registry.StartUpdate(*Entry("3102"))) << "a device in its firmware is not written";
  ASSERT_TRUE(Registry.StartUpdate(*Entry("3101")));
  EXPECT_FALSE(Registry.StartUpdate(*Entry("3101"))) << "one update at a time";
  EXPECT_EQ(Registry.Counts().Updating, 1);
  ASSERT_TRUE(WaitUntil([this] { return Registry.UpdatesRunning() == 0; }));

  const std::size_t started = FrontEnd.IndexOf("started 3101");
  const std::size_t finished = FrontEnd.IndexOf("finished 3101");
  ASSERT_LT(started, finished);
  EXPECT_LT(FrontEnd.IndexOf("status 3101: " + Message(16)), finished);
  ASSERT_EQ(FrontEnd.Outcomes.size(), 1u);
  const TUpdateOutcome& outcome = FrontEnd.Outcomes[0];
  EXPECT_TRUE(outcome.Succeeded());
  EXPECT_EQ(outcome.WrittenVersion, "NXSV-10.71;");
  EXPECT_EQ(outcome.SectorsWritten, 3);
  EXPECT_FALSE(outcome.Message.empty());
  EXPECT_TRUE(FrontEnd.Has("status 3101: " + outcome.Message));
  EXPECT_TRUE(FrontEnd.Has("log 3101: " + outcome.LogLine()));
  const auto flash = Bus.dumpFlash("3101");
  ASSERT_TRUE(flash);
  EXPECT_TRUE(std::equal(Body.begin(), Body.end(), flash->begin() + TableEFirstStart));

  const TDeviceCounts counts = Registry.Counts();
  EXPECT_EQ(counts.Listed, 2);
  EXPECT_EQ(counts.Updating, 0);
  EXPECT_EQ(counts.Done, 1);
  EXPECT_EQ(counts.Failed, 0);
}

// A stop asked for (Ctrl-C) ends each update with a result of its own; an
// unplugged device's update ends failed, and the device leaves the list.
TEST_F(DeviceRegistryTest, StoppedAndUnpluggedUpdatesEndAsFailures) {
  ASSERT_TRUE(PlugBootloader("3201"));
  ASSERT_TRUE(PlugBootloader("3202"));
  ASSERT_TRUE(Scan());
  ASSERT_NE(Entry("3201"), nullptr);
  ASSERT_NE(Entry("3202"), nullptr);
  // Slow replies from here on, so that each update is caught mid-way.
  ASSERT_TRUE(Bus.setFaults("3201", {"latency=200"}));
  ASSERT_TRUE(Bus.setFaults("3202", {"latency=200"}));
  ASSERT_TRUE(Registry.StartUpdate(*Entry("3201")));
  ASSERT_TRUE(WaitUntil([this] { return Writing("3201"); }));
  Registry.StopUpdates();
  ASSERT_TRUE(WaitUntil([this] { return Registry.UpdatesRunning() == 0; }));
  ASSERT_EQ(FrontEnd.Outcomes.size(), 1u);
  EXPECT_TRUE(FrontEnd.Outcomes[0].StoppedByClose);
  EXPECT_FALSE(FrontEnd.Outcomes[0].Succeeded());
  EXPECT_EQ(FrontEnd.Outcomes[0].Message, Message(75));
  EXPECT_EQ(Bus.deviceInfo("3201")["last-finish"], "failure");

  ASSERT_TRUE(Registry.StartUpdate(*Entry("3202")));
  ASSERT_TRUE(WaitUntil([this] { return Writing("3202"); }));
  ASSERT_TRUE(Bus.unplug("3202"));
  Registry.ScanForDeviceChange();
  ASSERT_TRUE(WaitUntil([this] { return Entry("3202") == nullptr; }));
  // The scan may see the device gone before its update notices, or after.
  EXPECT_TRUE(FrontEnd.Has("finished 3202 gone") || FrontEnd.Has("finished 3202"));
  ASSERT_EQ(FrontEnd.Outcomes.size(), 2u);
  EXPECT_FALSE(FrontEnd.Outcomes[1].Succeeded());
  EXPECT_FALSE(FrontEnd.Outcomes[1].StoppedByClose);

  const TDeviceCounts counts = Registry.Counts();
  EXPECT_EQ(counts.Listed, 1);
  EXPECT_EQ(counts.Failed, 1) << "the stopped one; the gone one is no longer listed";
}

// A device sent to its bootloader is questioned anew once forgotten, and an
// automatic update starts on it.
TEST_F(DeviceRegistryTest, ASwitchedDeviceComesBackAndIsUpdatedAutomatically) {
  ASSERT_TRUE(Bus.plug({"--serial", "3301", "--mode", "firmware", "--processor", "0x26013F37"}));
  ASSERT_TRUE(Scan());
  ASSERT_NE(Entry("3301"), nullptr);
  EXPECT_TRUE(Entry("3301")->ReconnectRequired);
  EXPECT_TRUE(FrontEnd.Has("status 3301: " + Message(13)));
  ASSERT_TRUE(Bus.waitFor("3301", "next-mode", "bootloader"));
  ASSERT_TRUE(Bus.replug("3301"));

  FrontEnd.AutoWrite = true;
  Registry.ForgetSwitchedDevices();
  EXPECT_EQ(Entry("3301"), nullptr);
  ASSERT_TRUE(Scan());
  ASSERT_NE(Entry("3301"), nullptr);
  EXPECT_TRUE(Entry("3301")->BootloaderMode);
  ASSERT_TRUE(WaitUntil([this] { return FrontEnd.Outcomes.size() == 1; }));
  EXPECT_TRUE(FrontEnd.Outcomes[0].Succeeded());
}

// The device was pulled mid-write and is back while its update is still
// ending: the scan that lists it again leaves it to that update, and once
// the update has ended the device is listed anew and updated.
TEST_F(DeviceRegistryTest, ADeviceBackBeforeItsUpdateEndedIsTakenOnOnceItEnds) {
  ASSERT_TRUE(PlugBootloader("3401", {"--fault", "latency=20"}));
  FrontEnd.AutoWrite = true;
  ASSERT_TRUE(Scan());
  ASSERT_NE(Entry("3401"), nullptr);
  ASSERT_TRUE(WaitUntil([this] { return Writing("3401"); }));

  FrontEnd.Workers.Hold();
  ASSERT_TRUE(Bus.unplug("3401"));
  ASSERT_TRUE(Scan());
  ASSERT_TRUE(Bus.replug("3401"));
  ASSERT_TRUE(Bus.setFaults("3401", {}));
  ASSERT_TRUE(Scan());
  ASSERT_TRUE(WaitUntil([this] { return FrontEnd.Workers.Waiting(); }));
  TDevEntry* old = Entry("3401");
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->Missing) << "the old entry still ends its update";
  EXPECT_NE(old->WriteThread, nullptr);
  EXPECT_EQ(Registry.Devices.size(), 1u) << "not listed twice meanwhile";

  FrontEnd.Workers.Release();
  ASSERT_TRUE(WaitUntil([this] { return FrontEnd.Outcomes.size() == 2; }))
      << "no scan followed the end of the interrupted update";
  EXPECT_FALSE(FrontEnd.Outcomes[0].Succeeded());
  EXPECT_TRUE(FrontEnd.Outcomes[1].Succeeded());
  ASSERT_NE(Entry("3401"), nullptr);
  EXPECT_FALSE(Entry("3401")->Missing);
  const auto flash = Bus.dumpFlash("3401");
  ASSERT_TRUE(flash);
  EXPECT_TRUE(std::equal(Body.begin(), Body.end(), flash->begin() + TableEFirstStart));
}

// A bench of devices writing, all pulled and put back 600 ms later, as the
// window sees it (a scan at each change): every one is updated again.
TEST_F(DeviceRegistryTest, EveryDeviceReplugged600MsAfterItWasPulledIsUpdated) {
  constexpr int Count = 20;
  // One sector each: the replug, not the writing, is what is tried here.
  Body.resize(4096);
  FrontEnd.Workers.Image = BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", Body);
  std::vector<std::string> serials;
  for (int i = 0; i < Count; ++i) {
    serials.push_back(std::to_string(3500 + i));
    ASSERT_TRUE(PlugBootloader(serials.back()));
  }
  FrontEnd.AutoWrite = true;
  ASSERT_TRUE(Scan());
  ASSERT_EQ(Registry.Devices.size(), static_cast<std::size_t>(Count));
  ASSERT_TRUE(WaitUntil([&] {
    return std::all_of(serials.begin(), serials.end(),
                       [this](const std::string& serial) { return Writing(serial); });
  }));

  for (const std::string& serial : serials) {
    ASSERT_TRUE(Bus.unplug(serial));
  }
  Registry.ScanForDeviceChange();
  QEventLoop away;
  QTimer::singleShot(600, &away, &QEventLoop::quit);
  away.exec();
  for (const std::string& serial : serials) {
    ASSERT_TRUE(Bus.replug(serial));
  }
  Registry.ScanForDeviceChange();

  const auto succeeded = [this] {
    return std::count_if(FrontEnd.Outcomes.begin(), FrontEnd.Outcomes.end(),
                         [](const TUpdateOutcome& outcome) { return outcome.Succeeded(); });
  };
  ASSERT_TRUE(WaitUntil([&] { return succeeded() == Count && Registry.UpdatesRunning() == 0; }))
      << succeeded() << " of " << Count << " updated again";
  for (const std::string& serial : serials) {
    const auto flash = Bus.dumpFlash(serial);
    ASSERT_TRUE(flash) << serial;
    EXPECT_TRUE(std::equal(Body.begin(), Body.end(), flash->begin() + TableEFirstStart)) << serial;
    ASSERT_NE(Entry(serial), nullptr) << serial;
    EXPECT_FALSE(Entry(serial)->Missing) << serial;
  }
  EXPECT_EQ(Registry.Devices.size(), static_cast<std::size_t>(Count));
  EXPECT_EQ(Registry.Counts().Done, Count);
}

}  // namespace
