// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bootloader's answer to one complete request: it checks the packet,
// carries out the command on the flash and builds the reply, echoing the
// request's index and address.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/device/FaultPlan.h"
#include "sim/device/FlashMemory.h"
#include "sim/device/LoaderPacket.h"
#include "sim/device/ProcessorModels.h"

namespace nxdevsim::device {

struct BootloaderState {
  const std::string& firmwareVersion;
  const std::string& loaderVersion;
  const ProcessorModel& model;
  FlashMemory& flash;
  bool locked;
  const SectorRanges& protectedSectors;
};

struct BootloaderAnswer {
  std::vector<uint8_t> reply;
  std::optional<Operation> carriedOut;  // set when the command was accepted
  Answer code = Answer::Done;
};

BootloaderAnswer answerRequest(std::span<const uint8_t> packet, const BootloaderState& state);

// The reply to bytes whose Length field no request can have.
BootloaderAnswer refuseImpossibleLength(std::span<const uint8_t> heldBytes);

}  // namespace nxdevsim::device
