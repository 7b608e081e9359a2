// SPDX-License-Identifier: Apache-2.0
// Replies a device sends, judged by every reply rule of the host. The first
// byte picks the rule:
//   0 info reply:   u16 bytes read, then the reply buffer
//   1 text replies: u16 bytes read, then the buffer (version and start replies)
//   2 sector exchange: u8 command (erase, erase ex, write part, write part ex),
//     u16 index, u32 address, 512 payload bytes of a write part, then per
//     attempt: u8 write result (bit 0 set: the write fails), u8 bytes read,
//     14 reply bytes.
// The sector exchange runs over a real request built as the write thread
// builds it, against a scripted channel.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/FirmwareVersion.h"
#include "protocol/LoaderPacket.h"
#include "protocol/ReplyRules.h"
#include "protocol/TextCommands.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

constexpr std::size_t kAttemptsAtMost = 3;

// The reply bytes as a buffer of exactly their size: a rule that reads past
// it is caught by the address sanitizer.
std::vector<std::uint8_t> ReplyBuffer(TFuzzInput& input, std::size_t& bytesRead) {
  bytesRead = input.U16();
  const auto bytes = input.Rest();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void CheckInfoReply(TFuzzInput& input) {
  std::size_t bytesRead = 0;
  const std::vector<std::uint8_t> buffer = ReplyBuffer(input, bytesRead);
  const std::size_t seen = std::min(bytesRead, buffer.size());
  const bool accepted = InfoReplyAccepted(buffer, bytesRead);
  FUZZ_CHECK(!accepted || seen >= kPacketHeaderSize);
  if (accepted) {
    const TLoaderPacket header = DecodeHeader(std::span(buffer).first<kPacketHeaderSize>());
    FUZZ_CHECK(header.Code == lrDone && header.HeaderLength == kPacketHeaderSize);
  }
  const std::string text = InfoReplyText(buffer, bytesRead);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(text.size() + kPacketPayloadOffset <= std::max(seen, kPacketPayloadOffset));
  InfoReplyProcessorId(buffer, bytesRead);
}

void CheckTextReplies(TFuzzInput& input) {
  std::size_t bytesRead = 0;
  const std::vector<std::uint8_t> buffer = ReplyBuffer(input, bytesRead);
  const std::size_t seen = std::min(bytesRead, buffer.size());

  TFirmwareVersion version;
  version.Version = 4321;
  const bool accepted = AcceptFirmwareVersionReply(buffer, bytesRead, version);
  if (seen < kMinVersionReplyBytes) {
    FUZZ_CHECK(!accepted && version.Version == 4321 && version.Family.empty());
  }
  FUZZ_CHECK(!accepted || version.Version != 0);

  const TStartReplyResult start = ClassifyStartReply(buffer, bytesRead);
  FUZZ_CHECK((start.Kind == StartReply::NoReply) == (seen == 0));
  FUZZ_CHECK(start.Text.find('\0') == std::string::npos);
  FUZZ_CHECK(start.Text.size() <= seen);
  if (start.Kind == StartReply::Started) {
    FUZZ_CHECK(seen >= 7 && std::memcmp(buffer.data(), "STARTED", 7) == 0);
  }
}

struct TScriptedAttempt {
  bool WriteFails;
  std::uint8_t BytesRead;
  std::array<std::uint8_t, kPacketHeaderSize> Reply;
};

void CheckSectorExchange(TFuzzInput& input) {
  static constexpr LoaderCommand kCommands[] = {lcEraseSector, lcEraseSectorEx, lcWritePart,
                                                lcWritePartEx};
  const LoaderCommand code = kCommands[input.U8() % 4];
  const std::uint16_t index = input.U16();
  const std::uint32_t address = input.U32();
  std::array<std::uint8_t, kPartPayloadSize> payload{};
  const auto payloadBytes = input.Take(payload.size());
  std::copy(payloadBytes.begin(), payloadBytes.end(), payload.begin());

  std::vector<std::uint8_t> request;
  if (IsWritePartCommand(code)) {
    const TWritePartBytes built = BuildWritePartRequest(code, index, address, payload);
    request.assign(built.begin(), built.end());
  } else {
    const THeaderBytes built = BuildEraseRequest(code, index, address);
    request.assign(built.begin(), built.end());
  }

  std::vector<TScriptedAttempt> attempts;
  while (!input.Empty() && attempts.size() < kAttemptsAtMost) {
    TScriptedAttempt attempt{};
    attempt.WriteFails = input.U8() & 1;
    attempt.BytesRead = input.U8();
    const auto reply = input.Take(kPacketHeaderSize);
    std::copy(reply.begin(), reply.end(), attempt.Reply.begin());
    attempts.push_back(attempt);
  }

  std::size_t writes = 0;
  bool readExpected = false;
  const TScriptedAttempt silent{false, 0, {}};
  const auto current = [&]() -> const TScriptedAttempt& {
    return writes - 1 < attempts.size() ? attempts[writes - 1] : silent;
  };
  const auto deviceWrite = [&](const std::uint8_t* data, std::uint32_t count) {
    ++writes;
    FUZZ_CHECK(writes <= kAttemptsAtMost);
    FUZZ_CHECK(count == request.size() && std::equal(data, data + count, request.begin()));
    readExpected = !current().WriteFails;
    return readExpected;
  };
  const auto deviceRead = [&](std::uint8_t* buffer, std::uint32_t maxBytes, std::uint32_t) {
    // One read after each write that went through, and none after one that failed.
    FUZZ_CHECK(readExpected);
    readExpected = false;
    FUZZ_CHECK(maxBytes <= kPacketHeaderSize);
    const std::uint32_t count = std::min<std::uint32_t>(current().BytesRead, maxBytes);
    std::copy_n(current().Reply.begin(), count, buffer);
    return count;
  };

  THeaderBytes reply{};
  const TSectorExchangeResult result =
      RunSectorExchange(request, reply, deviceWrite, deviceRead, [] {});
  FUZZ_CHECK(result.Attempts >= 1 && static_cast<std::size_t>(result.Attempts) == writes);

  if (SectorAccepted(result.Outcome)) {
    // Only a whole reply echoing this very request carries a sector out.
    const TScriptedAttempt& last = current();
    FUZZ_CHECK(!last.WriteFails && last.BytesRead >= kPacketHeaderSize);
    const TLoaderPacket header = DecodeHeader(last.Reply);
    FUZZ_CHECK(header.Length == kPacketHeaderSize && header.HeaderLength == kPacketHeaderSize);
    FUZZ_CHECK(header.Index == index);
    FUZZ_CHECK(!IsWritePartCommand(code) || header.Address == address);
    const std::uint16_t expected = result.Outcome == SectorOutcome::Done ? lrDone : lrProtected;
    FUZZ_CHECK(header.Code == expected);
    FUZZ_CHECK(result.RecordedCode == header.Code);
  } else if (result.Attempts < static_cast<int>(kAttemptsAtMost)) {
    // Refused before the last attempt: a reply came that was no lost one.
    FUZZ_CHECK(!current().WriteFails);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  switch (input.U8() % 3) {
    case 0:
      CheckInfoReply(input);
      break;
    case 1:
      CheckTextReplies(input);
      break;
    default:
      CheckSectorExchange(input);
      break;
  }
  return 0;
}
