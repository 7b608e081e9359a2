// SPDX-License-Identifier: Apache-2.0
#pragma once
// One emulated device: its profile, flash and processor, the responder of
// the mode it runs in, and the faults it shows. It turns the bytes a host
// sends into replies and tells its owner (the bus) what else has to happen:
// the profile changed, the device leaves the bus, or it re-enumerates.
// Timing is the owner's business; the device only says how its replies are
// to be delivered.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/device/DeviceProfile.h"
#include "sim/device/FaultPlan.h"
#include "sim/device/FirmwareResponder.h"
#include "sim/device/FlashMemory.h"
#include "sim/device/PacketAssembler.h"
#include "sim/device/ProcessorModels.h"

namespace nxdevsim::device {

struct DeviceReply {
  std::vector<uint8_t> bytes;  // already cut short or falsified when a fault says so
  ReplyShape shape;            // drop, latency, pieces
};

enum class AfterReplies {
  Nothing,
  Unplug,       // the device leaves the bus once its replies are out
  Reenumerate,  // it leaves and comes back (in the mode its profile says next)
};

struct DeviceOutcome {
  std::vector<DeviceReply> replies;
  AfterReplies after = AfterReplies::Nothing;
  bool profileChanged = false;
};

class EmulatedDevice {
 public:
  using Clock = std::chrono::steady_clock;

  // Null with a message when the profile or its flash file cannot be used.
  static std::unique_ptr<EmulatedDevice> create(DeviceProfile profile, const std::string& flashPath,
                                                std::string& error);

  const DeviceProfile& profile() const { return profile_; }
  const ProcessorModel& model() const { return model_; }
  const FlashMemory& flash() const { return *flash_; }
  FlashMemory& flash() { return *flash_; }

  // Replaces the faults; their reply and event counts start again from 0.
  bool setFaults(const std::vector<std::string>& faultTexts, std::string& error);

  // The device arrives on the bus (or comes back): a pending mode switch
  // takes effect and its input starts empty.
  void plugIn();
  void leaveBus();
  // The processor starts again from power-on while the device stays on the
  // bus (its reset line was pulled): as plugIn(), without the arrival.
  void restart();

  // One host's attempt to open the device; false when a fault refuses it.
  bool admitOpen();
  // Whether the next attempt would be refused, without counting one; and
  // whether every attempt is (open-refused without a count).
  bool refusesOpens() const;
  bool refusesEveryOpen() const;
  // Whether the kernel driver holding the device refuses low latency.
  bool refusesLowLatency() const { return faults_.refuseLowLatency; }
  // Whether its reset follows DTR, so that a drop of DTR restarts it.
  bool restartsWhenDtrDrops() const { return faults_.restartOnDtrDrop; }
  // Discards partly received input (a new handle, a driver reset).
  void clearInput();
  // The description the FTDI driver lists in this enumeration round. The
  // kernel driver reads it once per plug-in, so a device it holds takes one
  // round at each.
  std::string listedDescription();

  DeviceOutcome receive(std::span<const uint8_t> bytes, Clock::time_point now);

  // The closing command the bootloader carried out last since the device
  // came onto the bus: "success", "failure", or empty for none.
  std::string_view lastFinish() const { return lastFinish_; }

 private:
  struct Counts {
    uint64_t replies = 0;
    uint64_t refusedOpens = 0;
    uint64_t emptyListings = 0;
    uint64_t shortVersions = 0;
    uint64_t writeParts = 0;
  };

  EmulatedDevice(DeviceProfile profile, ProcessorModel model, std::unique_ptr<FlashMemory> flash,
                 FaultPlan faults);
  void addReply(DeviceOutcome& out, std::vector<uint8_t> bytes, bool isPacket);
  void answerText(TextCommand command, DeviceOutcome& out);
  void answerPacket(const PacketAssembler::Piece& piece, DeviceOutcome& out);

  DeviceProfile profile_;
  ProcessorModel model_;
  std::unique_ptr<FlashMemory> flash_;
  FaultPlan faults_;
  Counts counts_;
  FirmwareResponder firmware_;
  PacketAssembler assembler_;
  uint64_t partsThisSession_ = 0;
  std::string_view lastFinish_;
};

}  // namespace nxdevsim::device
