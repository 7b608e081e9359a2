// SPDX-License-Identifier: Apache-2.0
// A device in bootloader mode behind the scripted FTDI table, for tests and
// fuzzers of the write thread: it takes the thread's packets as they come in
// chunks, keeps a flash of its own (erase to 0xFF, program by AND), and
// answers each complete packet as a script says: done, protected, locked,
// silent, cut short, with a wrong echo, late, or with made-up bytes (a
// refusal or made-up bytes leave the flash alone; the others carry the work
// out). Every packet the thread sends must be well formed; what is not is
// counted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "firmware/Checksum16.h"
#include "protocol/LoaderPacket.h"
#include "protocol/SectorMap.h"
#include "tests/link/ScriptedDevice.h"

// How one packet is answered.
struct TScriptedAnswer {
  enum TKind { Done, Protected, Locked, OtherCode, Silent, Short, WrongIndex, WrongAddress, Raw };
  TKind Kind = Done;
  std::uint16_t Code = 0;           // OtherCode
  std::size_t Bytes = 0;            // Short: the bytes sent
  std::vector<std::uint8_t> Data;   // Raw: sent as they are
  int LatePolls = 0;                // status polls that see nothing yet
  std::uint32_t ExtraReported = 0;  // added to the bytes the status reports
};

class TScriptedBootloader : public TQueuedDeviceScript {
 public:
  using TScript = std::function<TScriptedAnswer(const TLoaderPacket& request, int number)>;

  TScriptedBootloader(std::uint32_t processorId, TScript script)
      : Selection(SelectSectorTable(processorId, {})), Script(std::move(script)) {
    const TFlashSector& last = Selection.Table.back();
    Flash.assign(last.Start + last.Size, 0x00);
  }

  bool Open() override {
    ++Opens;
    IsOpen = true;
    return true;
  }
  void Close() override { IsOpen = false; }

  DriverStatus Write(std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
    Incoming.insert(Incoming.end(), bytes.begin(), bytes.end());
    written = static_cast<std::uint32_t>(bytes.size());
    TakePackets();
    return StatusOk;
  }

  std::vector<std::uint8_t> Flash;
  std::vector<std::uint16_t> Closings;  // finish and start commands, in order
  int Packets = 0;
  int Malformed = 0;
  int Opens = 0;
  bool IsOpen = false;
  TSectorSelection Selection;

 private:
  void TakePackets() {
    while (Incoming.size() >= kPacketHeaderSize) {
      std::array<std::uint8_t, kPacketHeaderSize> headerBytes{};
      std::copy_n(Incoming.begin(), kPacketHeaderSize, headerBytes.begin());
      const TLoaderPacket header = DecodeHeader(headerBytes);
      if (header.Length < kPacketHeaderSize || header.Length > kWritePartPacketSize) {
        ++Malformed;
        Incoming.clear();
        return;
      }
      if (Incoming.size() < header.Length) {
        return;
      }
      std::vector<std::uint8_t> packet(Incoming.begin(), Incoming.begin() + header.Length);
      Incoming.erase(Incoming.begin(), Incoming.begin() + header.Length);
      Answer(header, packet);
    }
  }

  void Answer(const TLoaderPacket& request, std::vector<std::uint8_t>& packet) {
    ++Packets;
    std::fill_n(packet.begin() + kPacketChecksumOffset, 2, 0);
    if (Checksum16(packet.data(), static_cast<std::uint16_t>(packet.size())) != request.Checksum ||
        request.HeaderLength != kPacketHeaderSize) {
      ++Malformed;
    }
    if (request.Code == lcFinishSuccess || request.Code == lcFinishFailure ||
        request.Code == lcStartApplication) {
      Closings.push_back(request.Code);
    }
    const TScriptedAnswer answer = Script(request, Packets);
    std::uint16_t code = lrDone;
    std::uint16_t index = request.Index;
    std::uint32_t address = request.Address;
    // Only a refusal leaves the flash as it was: a reply lost, cut short or
    // with a wrong echo still follows the work done.
    const bool refused =
        answer.Kind == TScriptedAnswer::Protected || answer.Kind == TScriptedAnswer::Locked ||
        answer.Kind == TScriptedAnswer::OtherCode || answer.Kind == TScriptedAnswer::Raw;
    if (!refused) {
      CarryOut(request, packet);
    }
    switch (answer.Kind) {
      case TScriptedAnswer::Done:
        break;
      case TScriptedAnswer::Protected:
        code = lrProtected;
        break;
      case TScriptedAnswer::Locked:
        code = lrLocked;
        break;
      case TScriptedAnswer::OtherCode:
        code = answer.Code;
        break;
      case TScriptedAnswer::Silent:
        return;
      case TScriptedAnswer::Short:
        break;
      case TScriptedAnswer::WrongIndex:
        ++index;
        break;
      case TScriptedAnswer::WrongAddress:
        address += kPartPayloadSize;
        break;
      case TScriptedAnswer::Raw:
        Replies.Send(answer.Data, answer.LatePolls, answer.ExtraReported);
        return;
    }
    THeaderBytes reply{};
    TLoaderPacket header{kPacketHeaderSize, kPacketHeaderSize, code, index, address, 0};
    EncodeHeader(header, reply);
    header.Checksum = Checksum16(reply.data(), kPacketHeaderSize);
    EncodeHeader(header, reply);
    const std::size_t sent =
        answer.Kind == TScriptedAnswer::Short ? std::min(answer.Bytes, reply.size()) : reply.size();
    Replies.Send(std::span<const std::uint8_t>(reply).first(sent), answer.LatePolls,
                 answer.ExtraReported);
  }

  // What a done erase or write does to the flash.
  void CarryOut(const TLoaderPacket& request, const std::vector<std::uint8_t>& packet) {
    const bool erase = request.Code == lcEraseSector || request.Code == lcEraseSectorEx;
    const bool write = request.Code == lcWritePart || request.Code == lcWritePartEx;
    if (erase && request.Index < Selection.Table.size()) {
      const TFlashSector& sector = Selection.Table[request.Index];
      std::fill_n(Flash.begin() + sector.Start, sector.Size, 0xFF);
    } else if (write && packet.size() == kWritePartPacketSize &&
               request.Address + kPartPayloadSize <= Flash.size()) {
      for (std::size_t i = 0; i < kPartPayloadSize; ++i) {
        Flash[request.Address + i] &= packet[kPacketPayloadOffset + i];
      }
    }
  }

  TScript Script;
  std::vector<std::uint8_t> Incoming;
};
