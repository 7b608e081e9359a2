// SPDX-License-Identifier: Apache-2.0
// What a program writes to a kernel device's node reaches the device whole
// and in order, however the program hands the bytes over: one write call or
// many small ones (also right after closing and opening the node again), a
// writev, or the node's terminal opened by its own name after the node was
// closed. A device drops a packet whose rest does not follow soon, so bytes
// that wait anywhere on the way show as a refused or missing answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/sim/LoaderBytes.h"
#include "tests/sim/PreloadedProgram.h"
#include "tests/sim/SimBus.h"

namespace {

using namespace nxfw::testkit;

constexpr int kBound = 10000;     // ms the probe waits for an answer that must come
constexpr uint16_t kSector = 20;  // at 0x30000 on the default processor
constexpr uint32_t kFirstPart = 0x30000;

std::string hexOf(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct WayIn {
  const char* name;
  // Probe commands before the packet goes out; "{node}" is the node, "{name}"
  // what "name" answered.
  std::vector<std::string> before;
  std::string send;  // the probe command that writes the packet
};

class KernelNodeWrites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.start()) << bus.serverLog(); }

  void TearDown() override {
    if (HasFailure()) {
      std::ifstream err(bus.workDir() + "/probe.err");
      std::cerr << "server:\n" << bus.serverLog() << "probe:\n" << err.rdbuf() << '\n';
    }
  }

  static SimBus::Options withKernelDevices() {
    SimBus::Options options;
    options.verbose = true;
    options.kernelDevices = true;
    return options;
  }

  SimBus bus{withKernelDevices()};
};

TEST_F(KernelNodeWrites, ReachTheDeviceWholeHoweverTheProgramHandsThemOver) {
  const std::vector<WayIn> ways = {
      {"one write call", {"open {node}"}, "write"},
      {"write calls of 64 bytes", {"open {node}"}, "write-in 64"},
      {"write calls of one byte", {"open {node}"}, "write-in 1"},
      {"write calls right after the node was opened again",
       {"open {node}", "reopen", "reopen"},
       "write-in 64"},
      {"writev", {"open {node}"}, "writev"},
      {"write calls to the terminal opened by its own name after the node was closed",
       {"open {node}", "name", "close", "open {name}"},
       "write-in 64"},
  };
  ASSERT_TRUE(bus.plug({"--serial", "K300", "--driver", "kernel", "--mode", "bootloader"}));
  const std::string node = bus.deviceInfo("K300")["node"];
  auto p =
      std::make_unique<PreloadedProgram>(SimBus::buildDir() + "/tests/sim/sim_kernel_probe",
                                         bus.preloadEnvironment(), bus.workDir() + "/probe.err");
  ASSERT_TRUE(p->started());

  std::vector<std::vector<uint8_t>> parts;
  for (size_t i = 0; i < ways.size(); ++i) {
    const WayIn& way = ways[i];
    std::string name;
    for (const auto& step : way.before) {
      const std::string answer = p->ask(replaced(replaced(step, "{node}", node), "{name}", name));
      ASSERT_EQ(answer.substr(0, 2), "ok") << way.name << ": " << step << ": " << answer;
      if (step == "name") {
        name = answer.substr(3);
      }
    }
    std::vector<uint8_t> part(512);
    for (size_t b = 0; b < part.size(); ++b) {
      part[b] = static_cast<uint8_t>(b * 7 + i * 31);
    }
    const uint32_t address = kFirstPart + static_cast<uint32_t>(i) * 0x200;
    const auto request = loaderRequest(kWritePartEx, kSector, address, part);
    EXPECT_EQ(p->ask(way.send + " " + hexOf(request)), "ok " + std::to_string(request.size()))
        << way.name;
    EXPECT_EQ(p->ask("read 14 " + std::to_string(kBound)),
              "ok " + hexOf(loaderRequest(kDone, kSector, address)))
        << way.name;
    EXPECT_EQ(p->ask("close"), "ok");
    parts.push_back(part);
  }

  auto flash = bus.dumpFlash("K300");
  ASSERT_TRUE(flash);
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto at = flash->begin() + kFirstPart + i * 0x200;
    EXPECT_TRUE(std::equal(parts[i].begin(), parts[i].end(), at)) << ways[i].name;
  }
}

}  // namespace
