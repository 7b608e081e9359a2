// SPDX-License-Identifier: Apache-2.0
// The converter chip's release of a device's bytes, without a bus: when each
// packet goes and what it carries.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/server/ChipBuffer.h"

namespace {

using nxdevsim::server::ChipBuffer;
using Clock = ChipBuffer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point T0{};
const ChipBuffer::Route kRoute{7, 1};

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(i);
  }
  return out;
}

// Every packet the chip sends, as (microseconds from T0, size).
std::vector<std::pair<int64_t, size_t>> drain(ChipBuffer& chip, std::vector<uint8_t>* all) {
  std::vector<std::pair<int64_t, size_t>> out;
  while (auto next = chip.nextRelease()) {
    for (auto& p : chip.release(*next)) {
      EXPECT_EQ(p.route, kRoute);
      out.push_back({std::chrono::duration_cast<microseconds>(*next - T0).count(), p.bytes.size()});
      all->insert(all->end(), p.bytes.begin(), p.bytes.end());
    }
  }
  return out;
}

struct ReleaseCase {
  const char* Name;
  int LatencyMs;
  size_t Bytes;
  int64_t ArriveUs;   // the first byte starts on the line
  int64_t PerByteNs;  // 0: all at once
  std::vector<std::pair<int64_t, size_t>> Packets;
};

class ChipRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ChipRelease, SendsFullPacketsAtOnceAndTheRestAtTheTimersRunOut) {
  const ReleaseCase& c = GetParam();
  ChipBuffer chip;
  chip.restart(milliseconds(c.LatencyMs), T0);
  const auto sent = bytes(c.Bytes);
  chip.arrive(kRoute, sent, T0 + microseconds(c.ArriveUs), std::chrono::nanoseconds(c.PerByteNs));
  std::vector<uint8_t> all;
  EXPECT_EQ(drain(chip, &all), c.Packets);
  EXPECT_EQ(all, sent) << "every byte once, in order";
  EXPECT_TRUE(chip.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Timers, ChipRelease,
    ::testing::Values(
        // 14 bytes at 5 ms wait for the run-out at 16 ms (counted from power-on).
        ReleaseCase{"ShortReplyDefaultTimer", 16, 14, 5'000, 0, {{16'000, 14}}},
        ReleaseCase{"ShortReplyLowLatency", 1, 14, 5'300, 0, {{6'000, 14}}},
        // 150 bytes at once: two full packets at once, the rest a timer later.
        ReleaseCase{
            "LongReplyDefaultTimer", 16, 150, 5'000, 0, {{5'000, 62}, {5'000, 62}, {21'000, 26}}},
        ReleaseCase{
            "LongReplyLowLatency", 1, 150, 5'000, 0, {{5'000, 62}, {5'000, 62}, {6'000, 26}}},
        // At 115200 baud (86.8 us a byte) a reply straddles a run-out: the
        // bytes in by 16 ms go then, the rest at 32 ms.
        ReleaseCase{"ReplyOnTheLineAtARunOut", 16, 14, 15'500, 86'805, {{16'000, 5}, {32'000, 9}}},
        // At 9600 baud (1.04 ms a byte) low latency sends about a byte a run-out.
        ReleaseCase{"SlowLineLowLatency", 1, 3, 0, 1'041'666, {{2'000, 1}, {3'000, 1}, {4'000, 1}}},
        // No chip (a device with its own USB interface): each piece once it is in.
        ReleaseCase{"NoChip", 0, 100, 1'000, 0, {{1'000, 100}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ChipBuffer, ANewTimerCountsFromThePreviousPacket) {
  ChipBuffer chip;
  chip.restart(milliseconds(16), T0);
  chip.arrive(kRoute, bytes(62), T0 + milliseconds(3), {});  // a full packet at 3 ms
  std::vector<uint8_t> all;
  drain(chip, &all);
  chip.setLatency(milliseconds(1));
  chip.arrive(kRoute, bytes(4), T0 + microseconds(7'500), {});
  EXPECT_EQ(drain(chip, &all), (std::vector<std::pair<int64_t, size_t>>{{8'000, 4}}));
}

TEST(ChipBuffer, APurgeLosesWhatIsInTheChipAndOnItsWay) {
  ChipBuffer chip;
  chip.restart(milliseconds(16), T0);
  chip.arrive(kRoute, bytes(20), T0 + milliseconds(1), std::chrono::microseconds(100));
  chip.clear();
  EXPECT_FALSE(chip.nextRelease().has_value());
  EXPECT_TRUE(chip.release(T0 + milliseconds(100)).empty());
}

TEST(ChipBuffer, NothingGoesBeforeItsMoment) {
  ChipBuffer chip;
  chip.restart(milliseconds(16), T0);
  chip.arrive(kRoute, bytes(10), T0 + milliseconds(2), {});
  EXPECT_TRUE(chip.release(T0 + milliseconds(15)).empty());
  ASSERT_EQ(chip.release(T0 + milliseconds(16)).size(), 1u);
}

}  // namespace
