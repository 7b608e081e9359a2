// SPDX-License-Identifier: Apache-2.0
#include "sim/device/EmulatedDevice.h"

#include <algorithm>
#include <limits>

#include "sim/device/BootloaderResponder.h"
#include "sim/device/LoaderPacket.h"
#include "sim/device/PacketSum.h"

namespace nxdevsim::device {
namespace {

// What a firmware version reply shrinks to under the short-version fault:
// one byte less than a host needs to take it as an answer.
constexpr size_t kShortVersionBytes = 7;
// The wrong-address fault adds this to the echoed address. Its help text in kFaultNames gives the
// offset as 0x200, so the two have to change together.
constexpr uint32_t kWrongAddressOffset = kPartBytes;

}  // namespace

// Checks run in the order profile, faults, flash, and the first failure returns null with its
// message in error. The flash file is opened last, so a bad profile or fault text never gets as
// far as touching it.
std::unique_ptr<EmulatedDevice> EmulatedDevice::create(DeviceProfile profile,
                                                       const std::string& flashPath,
                                                       std::string& error) {
  error = checkProfile(profile);
  if (!error.empty()) {
    return nullptr;
  }
  auto faults = parseFaultPlan(profile.faults, error);
  if (!faults) {
    return nullptr;
  }
  ProcessorModel model = modelForProcessor(profile.processorId, profile.loaderVersion);
  const auto& sectors = model.sectors();
  // The bootloader's area ends where the first open sector starts. When the index lies past the
  // sector table there is no open sector, and the whole flash counts as the bootloader's.
  const uint32_t bootloaderEnd = model.firstOpenSector() < sectors.size()
                                     ? sectors[model.firstOpenSector()].start
                                     : model.flashBytes();
  auto flash = FlashMemory::open(flashPath, model.flashBytes(), bootloaderEnd, error);
  if (!flash) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it. The processor id and loader
  // version were read above, before the profile is moved away.
  return std::unique_ptr<EmulatedDevice>(new EmulatedDevice(std::move(profile), std::move(model),
                                                            std::move(flash), std::move(*faults)));
}

EmulatedDevice::EmulatedDevice(DeviceProfile profile, ProcessorModel model,
                               std::unique_ptr<FlashMemory> flash, FaultPlan faults)
    : profile_(std::move(profile)),
      model_(std::move(model)),
      flash_(std::move(flash)),
      faults_(std::move(faults)) {}

// The new texts are parsed before anything is replaced, so a bad one leaves the old faults,
// profile and counts as they were.
bool EmulatedDevice::setFaults(const std::vector<std::string>& faultTexts, std::string& error) {
  auto plan = parseFaultPlan(faultTexts, error);
  if (!plan) {
    return false;
  }
  faults_ = std::move(*plan);
  profile_.faults = faultTexts;
  counts_ = Counts{};
  return true;
}

void EmulatedDevice::plugIn() {
  restart();
  profile_.plugged = true;
}

// Leaves counts_ alone, so faults with a count carry on across restarts: with open-refused=2 and
// one refusal used up, one more follows after a replug.
void EmulatedDevice::restart() {
  // The pending mode is used up here; a further restart without a new request stays in the mode it
  // finds.
  if (profile_.nextMode) {
    profile_.mode = *profile_.nextMode;
    profile_.nextMode.reset();
  }
  partsThisSession_ = 0;
  lastFinish_ = {};
  clearInput();
}

// A pending nextMode survives this and takes effect in the next plugIn().
void EmulatedDevice::leaveBus() {
  profile_.plugged = false;
  clearInput();
}

// Only refusals are counted. With open-refused=2 the first two attempts fail and the third is
// admitted.
bool EmulatedDevice::admitOpen() {
  if (refusesOpens()) {
    ++counts_.refusedOpens;
    return false;
  }
  return true;
}

bool EmulatedDevice::refusesOpens() const {
  return faults_.openRefusals && counts_.refusedOpens < *faults_.openRefusals;
}

bool EmulatedDevice::refusesEveryOpen() const {
  // An empty optional compares unequal to a value, so this is false without the fault.
  return faults_.openRefusals == std::numeric_limits<uint64_t>::max();
}

// Both parsers are emptied whatever the mode, so half a command or packet cannot join up with
// bytes that come after a reset or mode switch.
void EmulatedDevice::clearInput() {
  firmware_.reset();
  assembler_.reset();
}

// Each call uses up one round of the fault, so call it once per listing.
std::string EmulatedDevice::listedDescription() {
  if (counts_.emptyListings < faults_.emptyDescriptionRounds) {
    ++counts_.emptyListings;
    return {};
  }
  return profile_.description;
}

// The mode cannot change in here: commands only set nextMode, which restart() applies. All bytes
// of one call therefore go to the same parser.
DeviceOutcome EmulatedDevice::receive(std::span<const uint8_t> bytes, Clock::time_point now) {
  DeviceOutcome out;
  if (profile_.mode == RunMode::Firmware) {
    for (TextCommand command : firmware_.feed(bytes)) {
      answerText(command, out);
    }
    return out;
  }
  for (const auto& piece : assembler_.feed(bytes, now)) {
    answerPacket(piece, out);
    if (out.after != AfterReplies::Nothing) {
      // Whatever follows reaches a device that is already resetting.
      clearInput();
      break;
    }
  }
  return out;
}

void EmulatedDevice::answerText(TextCommand command, DeviceOutcome& out) {
  const std::string& version = profile_.firmwareVersion;
  switch (command) {
    case TextCommand::ReadVersion: {
      std::vector<uint8_t> reply(version.begin(), version.end());
      reply.push_back(0);  // the firmware sends its text with the terminating zero
      // "NXSV-10.70" goes out as the 7 bytes "NXSV-10". For a version shorter than that, std::min
      // keeps resize() from padding and only the terminating zero is lost.
      if (counts_.shortVersions < faults_.shortVersionReplies) {
        ++counts_.shortVersions;
        reply.resize(std::min(kShortVersionBytes, version.size()));
      }
      addReply(out, std::move(reply), false);
      break;
    }
    case TextCommand::StartBootLoader: {
      std::string_view text;
      switch (faults_.bootReply) {
        case BootReply::Started:
          text = kBootStarted;
          // A repeated command finds the switch already pending and does not report the profile as
          // changed again.
          if (profile_.nextMode != RunMode::Bootloader) {
            profile_.nextMode = RunMode::Bootloader;
            out.profileChanged = true;
          }
          break;
        case BootReply::Error:
          text = kBootRefused;
          break;
        case BootReply::Other:
          text = faults_.bootReplyText;
          break;
        case BootReply::Silent:
          // No addReply() call, so silence does not use up a reply number for the @WHICH
          // selections.
          return;
      }
      addReply(out, std::vector<uint8_t>(text.begin(), text.end()), false);
      break;
    }
  }
}

void EmulatedDevice::answerPacket(const PacketAssembler::Piece& piece, DeviceOutcome& out) {
  if (piece.impossibleLength) {
    addReply(out, refuseImpossibleLength(piece.bytes).reply, true);
    return;
  }
  BootloaderState state{profile_.firmwareVersion, profile_.loaderVersion,  model_, *flash_,
                        faults_.locked,           faults_.protectedSectors};
  BootloaderAnswer a = answerRequest(piece.bytes, state);
  if (a.carriedOut) {
    switch (*a.carriedOut) {
      case Operation::WritePart:
        ++partsThisSession_;
        ++counts_.writeParts;
        // counts_.writeParts runs on across sessions until the faults are set again, unlike
        // partsThisSession_. As the test is for equality, unplug-after=3 fires at the third part
        // only, and a device plugged in again can go on writing.
        if (faults_.unplugAfterParts == counts_.writeParts) {
          out.after = AfterReplies::Unplug;
        }
        break;
      case Operation::FinishSuccess:
        // A success command takes over the new version only if this session wrote a part, so the
        // test has to come before the count is cleared.
        if (partsThisSession_ > 0 && !profile_.writtenVersion.empty() &&
            profile_.firmwareVersion != profile_.writtenVersion) {
          profile_.firmwareVersion = profile_.writtenVersion;
          out.profileChanged = true;
        }
        partsThisSession_ = 0;
        lastFinish_ = "success";
        break;
      case Operation::FinishFailure:
        partsThisSession_ = 0;
        lastFinish_ = "failure";
        break;
      case Operation::StartApplication:
        // Unlike StartBootLoader, which waits for the next restart, this asks the owner to
        // re-enumerate the device, and plugIn() then applies the mode.
        profile_.nextMode = RunMode::Firmware;
        out.profileChanged = true;
        out.after = AfterReplies::Reenumerate;
        break;
      default:
        break;
    }
  }
  addReply(out, std::move(a.reply), true);
}

// Every reply takes a number, even one that will be dropped, so @WHICH counts replies made rather
// than replies delivered. Fields are falsified first and the length cut last.
void EmulatedDevice::addReply(DeviceOutcome& out, std::vector<uint8_t> bytes, bool isPacket) {
  ReplyShape shape = faults_.shapeReply(++counts_.replies);
  if (isPacket && bytes.size() >= kHeaderBytes) {
    const PacketHeader h = readHeader(bytes);
    if (shape.wrongIndex) {
      // The cast wraps an index of 0xFFFF round to 0.
      putField(bytes, kIndexField, static_cast<uint16_t>(h.index + 1));
    }
    if (shape.wrongAddress) {
      putField(bytes, kAddressField, h.address + kWrongAddressOffset);
    }
    if (shape.wrongIndex || shape.wrongAddress) {
      // A well-formed packet that merely names the wrong place.
      putField(bytes, kChecksumField, 0);
      putField(bytes, kChecksumField, packetSum(bytes));
    }
  }
  // Cutting after the checksum is stored leaves the start of a well-formed packet. A limit at or
  // above the length changes nothing: short=13 leaves an 8-byte reply whole.
  if (shape.keepBytes && *shape.keepBytes < bytes.size()) {
    bytes.resize(*shape.keepBytes);
  }
  // Dropped replies are handed over too; the owner has to look at shape.drop.
  out.replies.push_back({std::move(bytes), shape});
}

}  // namespace nxdevsim::device
