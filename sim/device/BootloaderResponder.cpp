// SPDX-License-Identifier: Apache-2.0
#include "sim/device/BootloaderResponder.h"

#include "sim/device/PacketSum.h"

namespace nxdevsim::device {
namespace {

// Answers one request packet with a reply built from the device state. answerRequest tests length,
// header, checksum and command in that order, and the first test that fails picks the answer code.
// Erase and write go on to eraseOrWrite, which has refusals of its own; the other commands are
// answered from the state alone. A refusal leaves carriedOut empty, so a caller can tell it from a
// command that took effect.
BootloaderAnswer answer(const PacketHeader& request, Answer code,
                        std::span<const uint8_t> payload = {}) {
  BootloaderAnswer a;
  a.code = code;
  a.reply = buildPacket(static_cast<uint16_t>(code), request.index, request.address, payload);
  return a;
}

// The zero byte ends the text, so an empty text still gives a payload of one byte.
std::vector<uint8_t> textPayload(const std::string& text) {
  std::vector<uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

// The sum is taken over a copy whose checksum field is zero, so the carried value does not count
// itself and the caller's packet stays unchanged.
bool checksumMatches(std::span<const uint8_t> packet, uint16_t carried) {
  std::vector<uint8_t> copy(packet.begin(), packet.end());
  putField(copy, kChecksumField, 0);
  return packetSum(copy) == carried;
}

// The flash is touched only after the lock, sector number, protection and address have all passed,
// so a refused request changes nothing.
BootloaderAnswer eraseOrWrite(const PacketHeader& request, Operation op,
                              std::span<const uint8_t> data, const BootloaderState& state) {
  if (state.locked) {
    return answer(request, Answer::Locked);
  }
  const auto& sectors = state.model.sectors();
  if (request.index >= sectors.size()) {
    return answer(request, Answer::NoSuchSector);
  }
  if (request.index < state.model.firstOpenSector() ||
      state.protectedSectors.contains(request.index)) {
    return answer(request, Answer::Protected);
  }
  const Sector& sector = sectors[request.index];
  if (op == Operation::Erase) {
    if (request.address != sector.start) {
      return answer(request, Answer::BadAddress);
    }
    state.flash.erase(sector.start, sector.size);
  } else {
    // Below the sector's start the subtraction wraps to a huge value, and adding kPartBytes could
    // wrap it back to a small one; the first test refuses such addresses.
    const uint64_t offset = static_cast<uint64_t>(request.address) - sector.start;
    if (request.address < sector.start || offset + kPartBytes > sector.size ||
        offset % kPartBytes != 0) {
      return answer(request, Answer::BadAddress);
    }
    state.flash.program(request.address, data);
  }
  BootloaderAnswer a = answer(request, Answer::Done);
  a.carriedOut = op;
  return a;
}

}  // namespace

BootloaderAnswer answerRequest(std::span<const uint8_t> packet, const BootloaderState& state) {
  const PacketHeader request = readHeader(packet);
  if (packet.size() < kHeaderBytes || request.length != packet.size()) {
    return answer(request, Answer::BadLength);
  }
  if (request.headerLength != kHeaderBytes) {
    return answer(request, Answer::BadHeader);
  }
  if (!checksumMatches(packet, request.checksum)) {
    return answer(request, Answer::BadChecksum);
  }
  auto kind = findRequestKind(request.code);
  if (!kind || !state.model.accepts(kind->generation)) {
    return answer(request, Answer::UnknownCommand);
  }
  // The earlier test only matched the Length field to the bytes received; this one holds it to the
  // command's own length.
  if (request.length != kind->length) {
    return answer(request, Answer::BadLength);
  }

  BootloaderAnswer a;
  switch (kind->operation) {
    case Operation::Erase:
    case Operation::WritePart:
      return eraseOrWrite(request, kind->operation, packet.subspan(kHeaderBytes), state);
    case Operation::ReadFirmwareVersion:
      a = answer(request, Answer::Done, textPayload(state.firmwareVersion));
      break;
    case Operation::ReadLoaderVersion:
      a = answer(request, Answer::Done, textPayload(state.loaderVersion));
      break;
    case Operation::ReadProcessorId: {
      const uint32_t id = state.model.processorId();
      // Lowest byte first: 0x12345678 is sent as 78 56 34 12.
      const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
      a = answer(request, Answer::Done, bytes);
      break;
    }
    case Operation::FinishSuccess:
    case Operation::FinishFailure:
    case Operation::StartApplication:
      a = answer(request, Answer::Done);
      break;
  }
  a.carriedOut = kind->operation;
  return a;
}

BootloaderAnswer refuseImpossibleLength(std::span<const uint8_t> heldBytes) {
  return answer(readHeader(heldBytes), Answer::BadLength);
}

}  // namespace nxdevsim::device
