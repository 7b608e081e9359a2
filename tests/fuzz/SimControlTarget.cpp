// SPDX-License-Identifier: Apache-2.0
// What reaches the emulator from outside: the byte stream of its bus socket,
// cut into frames, whose control messages are command lines, and the device
// files of its state folder. Input: u8 piece size (the stream arrives in
// pieces of 1 to 256 bytes), then the stream. A control frame's payload is
// parsed as a command; any other frame's payload as a saved device file.
// A device that a command plugs, or a file describes, must be saved and
// read back as the same device.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sim/device/DeviceProfile.h"
#include "sim/device/FaultPlan.h"
#include "sim/server/ControlCommand.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/Frame.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using namespace nxdevsim;

void CheckSavedAndReadBack(const device::DeviceProfile& profile) {
  const std::string saved = device::serializeProfile(profile);
  std::string error;
  const auto back = device::parseProfile(saved, error);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(device::serializeProfile(*back) == saved);
}

void CheckControl(const wire::Frame& frame) {
  wire::ByteReader reader(frame.payload);
  std::vector<std::string> args;
  while (reader.ok() && !reader.atEnd()) {
    args.push_back(reader.text());
  }
  if (!reader.ok()) {
    return;
  }
  std::string error;
  const auto command = server::parseControlCommand(args, error);
  if (!command) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  if (const auto* plug = std::get_if<server::PlugCommand>(&*command)) {
    FUZZ_CHECK(device::checkProfile(plug->profile).empty());
    CheckSavedAndReadBack(plug->profile);
  }
  if (const auto* fault = std::get_if<server::FaultCommand>(&*command)) {
    const auto plan = device::parseFaultPlan(fault->faultTexts, error);
    FUZZ_CHECK(plan.has_value() && plan->faultTexts == fault->faultTexts);
  }
}

void CheckDeviceFile(const wire::Frame& frame) {
  const std::string text(frame.payload.begin(), frame.payload.end());
  std::string error;
  if (const auto profile = device::parseProfile(text, error)) {
    CheckSavedAndReadBack(*profile);
  } else {
    FUZZ_CHECK(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::size_t piece = input.U8() + std::size_t{1};
  wire::FrameReader reader;
  while (!input.Empty()) {
    reader.feed(input.Take(piece));
    wire::Frame frame;
    wire::FrameReader::Result result;
    while ((result = reader.next(frame)) == wire::FrameReader::Result::Frame) {
      if (frame.type == wire::MessageType::Control) {
        CheckControl(frame);
      } else {
        CheckDeviceFile(frame);
      }
    }
    if (result == wire::FrameReader::Result::Malformed) {
      break;
    }
  }
  return 0;
}
