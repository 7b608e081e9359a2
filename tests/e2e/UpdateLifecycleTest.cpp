// SPDX-License-Identifier: Apache-2.0
// Updates whose device or window goes away mid-way: a device unplugged
// during its update, and the window closed while devices are written.
#include <QPointer>
#include <QPushButton>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "protocol/WriteProcess.h"

namespace {

// The result line of a failed update that is not locked or incompatible.
const QRegularExpression FailureLine(QStringLiteral(
    "^\\( *\\d+\\)Error \\d+ of firmware updating\\. Last response code of the device \\d+$"));

struct TUnplugCase {
  const char* Name;
  bool ByFault;  // the device leaves after a few parts; otherwise the bus unplugs it
};

// GoogleTest finds this overload through argument-dependent lookup and prints the case name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const TUnplugCase& c, std::ostream* out) {
  *out << c.Name;
}

class UnplugDuringUpdate : public TUpdateTest, public ::testing::WithParamInterface<TUnplugCase> {};

TEST_P(UnplugDuringUpdate, TheUpdateFailsThenThisEntryAndItsPanelGo) {
  const auto body = Body(8, -1, 0, 0x19);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  ASSERT_TRUE(WaitForScans());
  // The device shows the written version as its firmware only after a success command, so a later
  // reading other than NXSV-10.80 proves that the command never came.
  ASSERT_TRUE(PlugAndAdopt("1801", {"--written-version", "NXSV-10.80"}));
  ASSERT_TRUE(PlugAndAdopt("1802"));
  // Slow replies keep the update running long enough to unplug it by hand.
  ASSERT_TRUE(Bus.setFaults("1801", GetParam().ByFault ? std::vector<std::string>{"unplug-after=3"}
                                                       : std::vector<std::string>{"latency=20"}));
  // Kept only to compare addresses at the end. The entry is gone by then, so this pointer must not
  // be dereferenced.
  TDevEntry* updated = Entry(1801);
  TFWLoaderDevGroup* otherPanel = Panel(1802);
  // Has to come before the click, because snapshots are collected only from bar changes made after
  // this connection.
  WatchPanel(1801);
  const int first = static_cast<int>(Log().size());

  ClickUpdate(1801);
  if (!GetParam().ByFault) {
    // Waiting for the first bar change puts the unplug after the write has begun to show progress.
    ASSERT_TRUE(WaitUntil([&] { return !Snapshots(1801).empty(); }));
    ASSERT_TRUE(Bus.unplug("1801"));
  }
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_TRUE(WaitUntil([&] { return Entry(1801) == nullptr; }));

  ASSERT_EQ(Results(1801).size(), 1u);
  EXPECT_NE(Results(1801)[0], TWriteThread::rcSuccess);
  EXPECT_EQ(FindLine(1801, Timed(25), first), -1) << "never reported as loaded";
  EXPECT_NE(Bus.deviceInfo("1801")["firmware"], "NXSV-10.80") << "no success command";
  const int failed = FindLine(1801, FailureLine, first);
  const int gone = FindLine(1801, Exactly(Message(6)), first);
  ASSERT_NE(failed, -1) << Log().mid(first).join('\n').toStdString();
  // A missing line gives -1, which cannot exceed the index in failed, so this also proves that
  // message 6 was logged.
  EXPECT_GT(gone, failed);
  EXPECT_EQ(FindLine(1801, Exactly(Message(6)), gone + 1), -1) << "logged once";
  for (const auto& entry : Registry().Devices) {
    EXPECT_NE(entry.get(), updated) << "the updated entry is gone";
  }
  EXPECT_EQ(Panel(1802), otherPanel) << "the other device keeps its panel";
  EXPECT_EQ(Registry().Devices.size(), 1u);
}

// The generator's result becomes the suffix of the test name, so each Name must be unique and made
// of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(UpdateTest, UnplugDuringUpdate,
                         ::testing::Values(TUnplugCase{"AfterThreeParts", true},
                                           TUnplugCase{"WhileWriting", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

using UpdateTest = TUpdateTest;

TEST_F(UpdateTest, ClosingTheWindowMidUpdateEndsEveryThreadAndClosesTheDevices) {
  const auto body = Body(8, -1, 0, 0x5A);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body));
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1901", {"--written-version", "NXSV-10.80"}));
  ASSERT_TRUE(PlugAndAdopt(
      "1902", {"--kind", "nxusb", "--processor", "0x0000BC88", "--written-version", "NXSV-10.80"}));
  for (const char* serial : {"1901", "1902"}) {
    ASSERT_TRUE(Bus.setFaults(serial, {"latency=20"}));
  }
  WatchPanel(1901);
  WatchPanel(1902);
  ClickUpdate(1901);
  ClickUpdate(1902);
  // A QPointer turns null when its object is destroyed, so the threads can be checked after the
  // window is gone without touching freed memory.
  std::vector<QPointer<TWriteThread>> threads;
  for (std::int32_t serial : {1901, 1902}) {
    ASSERT_NE(Entry(serial)->WriteThread, nullptr);
    threads.emplace_back(Entry(serial)->WriteThread);
  }
  ASSERT_TRUE(WaitUntil([&] { return !Snapshots(1901).empty() && !Snapshots(1902).empty(); }));
  // If both updates had already ended, destroying the window would no longer show that it stops
  // running threads.
  ASSERT_TRUE(threads[0]->isRunning() || threads[1]->isRunning());

  Window->Destroy();

  for (const auto& thread : threads) {
    EXPECT_TRUE(thread.isNull()) << "every thread ended and was freed with the window";
  }
  for (const char* serial : {"1901", "1902"}) {
    EXPECT_TRUE(Bus.waitFor(serial, "open", "no")) << serial;
    auto info = Bus.deviceInfo(serial);
    EXPECT_EQ(info["state"], "plugged") << serial;
    // Both devices would read NXSV-10.80 after a success command, so the old version shows that
    // neither update was reported to its device as complete.
    EXPECT_EQ(info["firmware"], "NXSV-10.70") << serial << ": no success command";
  }
}

}  // namespace
