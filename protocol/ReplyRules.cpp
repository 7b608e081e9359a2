// SPDX-License-Identifier: Apache-2.0
#include "protocol/ReplyRules.h"

#include <algorithm>

#include "protocol/Exchanges.h"

namespace {

// Judges bootloader replies from raw bytes alone, keeping no state between calls. The info
// functions first cut the buffer down to what was really read; text and processor id are meant to
// be taken only after InfoReplyAccepted said yes, since they do not look at the header themselves.
// For sectors, RunSectorExchange decodes its own request to learn which Index and Address must
// come back, then hands each attempt to JudgeSectorAttempt, whose verdict either ends the exchange
// or lets the loop go round again.
std::span<const std::uint8_t> BytesRead(std::span<const std::uint8_t> buffer,
                                        std::size_t bytesRead) {
  return buffer.first(std::min(bytesRead, buffer.size()));
}

}  // namespace

bool InfoReplyAccepted(std::span<const std::uint8_t> buffer, std::size_t bytesRead) {
  const auto read = BytesRead(buffer, bytesRead);
  if (read.size() < kPacketHeaderSize) {
    return false;
  }
  // The size test above must come first: taking a fixed 14 bytes from a shorter span is undefined
  // behaviour.
  const TLoaderPacket header = DecodeHeader(read.first<kPacketHeaderSize>());
  // Length is not compared with the bytes read, so a reply that claims 30 bytes but delivered 20
  // is still accepted; the text then ends at the twentieth byte.
  return header.HeaderLength == kPacketHeaderSize && header.Code == lrDone &&
         header.Length > kPacketHeaderSize;
}

std::string InfoReplyText(std::span<const std::uint8_t> buffer, std::size_t bytesRead) {
  const auto read = BytesRead(buffer, bytesRead);
  if (read.size() <= kPacketPayloadOffset) {
    return {};
  }
  const auto payload = read.subspan(kPacketPayloadOffset);
  const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  return std::string(payload.begin(), end);
}

std::uint32_t InfoReplyProcessorId(std::span<const std::uint8_t> buffer, std::size_t bytesRead) {
  const auto read = BytesRead(buffer, bytesRead);
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t offset = kPacketPayloadOffset + i;
    if (offset < read.size()) {
      // A byte that was not read leaves its eight bits zero: payload bytes 40 BC with nothing
      // after them give 0x0000BC40. The cast comes before the shift so that the top byte is
      // shifted as unsigned.
      id |= static_cast<std::uint32_t>(read[offset]) << (8 * i);
    }
  }
  return id;
}

bool IsWritePartCommand(std::uint16_t code) {
  return code == lcWritePart || code == lcWritePartEx;
}

TSectorAttemptResult JudgeSectorAttempt(bool writeSucceeded, std::size_t bytesRead,
                                        std::span<const std::uint8_t> reply,
                                        std::uint16_t indexSent, std::uint32_t addressSent,
                                        bool checkAddress) {
  TSectorAttemptResult result;
  // A lost or split reply may come right on the next attempt.
  if (!writeSucceeded || bytesRead != kPacketHeaderSize || reply.size() < kPacketHeaderSize) {
    result.Outcome = SectorAttempt::TryAgain;
    return result;
  }
  const TLoaderPacket header = DecodeHeader(reply.first<kPacketHeaderSize>());
  // A well-formed reply to some other request means the device and host are
  // out of step; repeating would not help.
  if (header.Length != kPacketHeaderSize || header.HeaderLength != kPacketHeaderSize ||
      header.Index != indexSent || (checkAddress && header.Address != addressSent)) {
    result.Outcome = SectorAttempt::Refused;
    return result;
  }
  // Set before the switch, so a refusing code is recorded just like lrDone; the early returns
  // above leave it false.
  result.RecordsCode = true;
  result.Code = header.Code;
  switch (header.Code) {
    case lrDone:
      result.Outcome = SectorAttempt::Done;
      break;
    case lrProtected:
      result.Outcome = SectorAttempt::Protected;
      break;
    default:
      result.Outcome = SectorAttempt::Refused;
      break;
  }
  return result;
}

TSectorExchangeResult RunSectorExchange(std::span<const std::uint8_t> request, THeaderBytes& reply,
                                        const TDeviceWriteFn& deviceWrite,
                                        const TDeviceReadFn& deviceRead,
                                        const TDeviceDiscardFn& discardQueued) {
  TSectorExchangeResult result;
  if (request.size() < kPacketHeaderSize) {
    // The defaults already say it: Outcome Refused, Attempts 0, no RecordedCode.
    return result;
  }
  const TLoaderPacket sent = DecodeHeader(request.first<kPacketHeaderSize>());
  const bool checkAddress = IsWritePartCommand(sent.Code);
  const auto limits = IsWritePartCommand(sent.Code) ? kWritePartExchange : kEraseExchange;

  for (int attempt = 1; attempt <= limits.Attempts; ++attempt) {
    result.Attempts = attempt;
    if (attempt > 1) {
      discardQueued();
    }
    const bool written = deviceWrite(request.data(), static_cast<std::uint32_t>(request.size()));
    std::uint32_t bytesRead = 0;
    if (written) {
      // The cap at the size of `reply` keeps the read inside the caller's buffer. After a failed
      // write there is no read: bytesRead stays 0 and `reply` may still hold an earlier attempt's
      // bytes, which are not judged.
      bytesRead = deviceRead(reply.data(), std::min<std::uint32_t>(limits.MaxBytes, reply.size()),
                             limits.TimeoutMs);
    }
    const TSectorAttemptResult judged =
        JudgeSectorAttempt(written, bytesRead, reply, sent.Index, sent.Address, checkAddress);
    if (judged.RecordsCode) {
      // Set at most once per exchange, because each outcome that records a code also returns
      // below.
      result.RecordedCode = judged.Code;
    }
    switch (judged.Outcome) {
      case SectorAttempt::TryAgain:
        // Goes on with the for loop, not the switch.
        continue;
      case SectorAttempt::Done:
        result.Outcome = SectorOutcome::Done;
        return result;
      case SectorAttempt::Protected:
        result.Outcome = SectorOutcome::Protected;
        return result;
      case SectorAttempt::Refused:
        result.Outcome = SectorOutcome::Refused;
        return result;
    }
  }
  // Reached only when each attempt came to TryAgain, so RecordedCode is still empty here: three
  // reads of 0 bytes end as Refused with Attempts 3 and no code.
  result.Outcome = SectorOutcome::Refused;
  return result;
}
