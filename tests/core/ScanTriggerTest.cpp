// SPDX-License-Identifier: Apache-2.0
// When device changes start a scan: a burst gives one scan shortly after its
// last change, a stream that does not stop gives one at least every ceiling,
// and only events that can concern our devices count.
#include "core/ScanDebounce.h"
#include "core/UdevEventFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// Changes at the given times (ms after a start) and the scans they give: a
// scan is due when no change comes before its delay runs out.
std::vector<int> ScansFor(const std::vector<int>& changes, int end) {
  TScanDebounce debounce;
  const auto start = TScanDebounce::TClock::time_point{};
  std::vector<int> scans;
  int due = -1;
  std::size_t next = 0;
  for (int now = 0; now <= end; ++now) {
    if (due == now) {
      scans.push_back(now);
      debounce.Served();
      due = -1;
    }
    while (next < changes.size() && changes[next] == now) {
      due = now + static_cast<int>(debounce.DelayAfterChange(start + milliseconds(now)).count());
      ++next;
    }
  }
  return scans;
}

std::vector<int> Every(int step, int from, int to) {
  std::vector<int> times;
  for (int t = from; t < to; t += step) {
    times.push_back(t);
  }
  return times;
}

struct TBurstCase {
  const char* Name;
  std::vector<int> Changes;
  int End;
  std::vector<int> Scans;
};

void PrintTo(const TBurstCase& c, std::ostream* out) {
  *out << c.Name;
}

class ScanDebounce : public ::testing::TestWithParam<TBurstCase> {};

TEST_P(ScanDebounce, GivesTheScansItShould) {
  EXPECT_EQ(ScansFor(GetParam().Changes, GetParam().End), GetParam().Scans);
}

INSTANTIATE_TEST_SUITE_P(
    ScanTrigger, ScanDebounce,
    ::testing::Values(
        TBurstCase{"OneChange", {0}, 1000, {100}},
        TBurstCase{"ABurstGivesOneScanAfterItsLastChange", {0, 10, 20, 30}, 1000, {130}},
        TBurstCase{"TwoBurstsTwoScans", {0, 10, 400, 450}, 1000, {110, 550}},
        // A change every 50 ms for two seconds: never 100 ms of quiet, yet a
        // scan every 500 ms; the last change's comes at its burst's ceiling.
        TBurstCase{"AStreamCannotHoldScansOff", Every(50, 0, 2000), 3000, {500, 1000, 1500, 2000}},
        TBurstCase{"TheCeilingCountsFromTheFirstChangeNotScannedFor",
                   Every(90, 0, 700),
                   1000,
                   {500, 630 + 100}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ScanDebounceTimer, AChangeArmsASingleShotWithinTheQuietTime) {
  TScanDebounce debounce;
  QTimer timer;
  timer.setSingleShot(true);
  debounce.Changed(timer);
  EXPECT_TRUE(timer.isActive());
  EXPECT_LE(timer.interval(), static_cast<int>(TScanDebounce::Quiet.count()));
}

// Which events count.
struct TEventCase {
  const char* Name;
  TUdevEventFacts Facts;
  bool Counts;
};

void PrintTo(const TEventCase& c, std::ostream* out) {
  *out << c.Name;
}

class UdevEvent : public ::testing::TestWithParam<TEventCase> {};

TEST_P(UdevEvent, CountsWhenItCanConcernOurDevices) {
  EXPECT_EQ(ConcernsOurDevices(GetParam().Facts), GetParam().Counts);
}

const QString UsbPath = QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-1");
const QString TtyPath = UsbPath + QStringLiteral("/1-1:1.0/ttyUSB0/tty/ttyUSB0");

INSTANTIATE_TEST_SUITE_P(
    ScanTrigger, UdevEvent,
    ::testing::Values(
        TEventCase{"FtdiDevice", {"usb", "usb_device", UsbPath, 0x0403, 0}, true},
        // The maker's own ids are not known: any vendor's device may be one.
        TEventCase{"AnyOtherDevice", {"usb", "usb_device", UsbPath, 0x1234, 0}, true},
        TEventCase{"DeviceWhoseClassIsUnknown", {"usb", "usb_device", UsbPath, {}, {}}, true},
        TEventCase{"Hub", {"usb", "usb_device", UsbPath, 0x05e3, UsbHubClass}, false},
        TEventCase{"UsbInterface", {"usb", "usb_interface", UsbPath, 0x0403, {}}, false},
        TEventCase{"FtdiSerialNode", {"tty", "", TtyPath, 0x0403, {}}, true},
        TEventCase{"OtherAdaptersSerialNode", {"tty", "", TtyPath, 0x067b, {}}, false},
        TEventCase{"RemovedUsbSerialNode", {"tty", "", TtyPath, {}, {}}, true},
        TEventCase{"BuiltInSerialPort",
                   {"tty", "", QStringLiteral("/devices/platform/serial8250/tty/ttyS0"), {}, {}},
                   false},
        TEventCase{
            "Console", {"tty", "", QStringLiteral("/devices/virtual/tty/tty3"), {}, {}}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ScanTrigger, VendorIdsAsTheKernelAndUdevWriteThem) {
  EXPECT_EQ(VendorIdFromText(QStringLiteral("403/6001/600")), 0x0403);
  EXPECT_EQ(VendorIdFromText(QStringLiteral("0403")), 0x0403);
  EXPECT_EQ(VendorIdFromText(QStringLiteral("1d6b/2/515")), 0x1d6b);
  EXPECT_EQ(VendorIdFromText(QString()), std::nullopt);
  EXPECT_EQ(VendorIdFromText(QStringLiteral("xyz/1")), std::nullopt);
  EXPECT_EQ(VendorIdFromText(QStringLiteral("10000")), std::nullopt);
}

}  // namespace
