// SPDX-License-Identifier: Apache-2.0
// The bytes a host sends to an emulated device, as they arrive in pieces
// over time. Input: u8 flags (bit 0 bootloader mode, bit 1 a "TR" loader
// build, bit 2 a line of fault texts apart by blanks follows), u32
// processor id, then pieces: u8 length, u8 milliseconds since the last piece
// (times 8), the bytes.
// A device without faults answers in bootloader mode only with well-formed
// packets, and never changes the flash its bootloader keeps for itself.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/device/EmulatedDevice.h"
#include "sim/device/LoaderPacket.h"
#include "sim/device/PacketSum.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using namespace nxdevsim::device;

std::string FlashPath() {
  static const std::string path = [] {
    const char* shm = "/dev/shm";
    const auto folder = std::filesystem::is_directory(shm) ? std::filesystem::path(shm)
                                                           : std::filesystem::temp_directory_path();
    return (folder / ("nxfw-fuzz-flash-" + std::to_string(::getpid()))).string();
  }();
  return path;
}

std::vector<std::string> FaultTexts(const std::string& line) {
  std::vector<std::string> texts;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    texts.push_back(word);
  }
  return texts;
}

void CheckPacket(const std::vector<uint8_t>& reply) {
  FUZZ_CHECK(reply.size() >= kHeaderBytes);
  const PacketHeader header = readHeader(reply);
  FUZZ_CHECK(header.length == reply.size());
  FUZZ_CHECK(header.headerLength == kHeaderBytes);
  std::vector<uint8_t> unsummed = reply;
  putField(unsummed, kChecksumField, 0);
  FUZZ_CHECK(packetSum(unsummed) == header.checksum);
}

void CheckText(const std::vector<uint8_t>& reply, const DeviceProfile& profile) {
  const std::string text(reply.begin(), reply.end());
  FUZZ_CHECK(text == profile.firmwareVersion + '\0' || text == kBootStarted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t flags = input.U8();
  DeviceProfile profile;
  profile.serial = "1001";
  profile.mode = (flags & 1) ? RunMode::Bootloader : RunMode::Firmware;
  profile.loaderVersion = (flags & 2) ? "NXBL-1.05TR" : "NXBL-1.05";
  profile.processorId = input.U32();
  if (flags & 4) {
    profile.faults = FaultTexts(input.Until('\n'));
  }

  std::filesystem::remove(FlashPath());
  std::string error;
  auto device = EmulatedDevice::create(profile, FlashPath(), error);
  if (!device) {
    FUZZ_CHECK(!error.empty() && !profile.faults.empty());
    return 0;
  }
  const ProcessorModel& model = device->model();
  const auto& sectors = model.sectors();
  const uint32_t bootloaderEnd = model.firstOpenSector() < sectors.size()
                                     ? sectors[model.firstOpenSector()].start
                                     : model.flashBytes();
  const auto flash = device->flash().bytes();
  const std::vector<uint8_t> bootloader(flash.begin(), flash.begin() + bootloaderEnd);

  auto now = EmulatedDevice::Clock::time_point{} + std::chrono::hours(1);
  while (!input.Empty()) {
    const std::uint8_t length = input.U8();
    now += std::chrono::milliseconds(input.U8() * 8);
    const DeviceOutcome outcome = device->receive(input.Take(length), now);
    if (!profile.faults.empty()) {
      continue;
    }
    for (const DeviceReply& reply : outcome.replies) {
      if (profile.mode == RunMode::Bootloader) {
        CheckPacket(reply.bytes);
      } else {
        CheckText(reply.bytes, profile);
      }
    }
    if (outcome.after != AfterReplies::Nothing) {
      break;  // the device has left the bus
    }
  }
  const auto after = device->flash().bytes();
  FUZZ_CHECK(bootloader.empty() ||
             std::memcmp(after.data(), bootloader.data(), bootloader.size()) == 0);
  device.reset();
  std::filesystem::remove(FlashPath());
  return 0;
}
