// SPDX-License-Identifier: Apache-2.0
// The rules by which the host accepts a bootloader reply: info replies (one
// read, no repeat) and sector replies (erase and write part, up to three
// attempts). Pure functions over byte buffers; the exchange itself runs over
// channel callables so that it needs neither a thread nor a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/ChannelCallbacks.h"
#include "protocol/LoaderPacket.h"

// ---- Info replies (lcReadFirmwareVersion, lcReadLoaderVersion, lcReadProcessorId)
//
// `buffer` is the reply buffer, `bytesRead` what DeviceRead returned. Bytes at
// or past bytesRead (or past the buffer) count as zero, as in a buffer that
// was zero-filled before the read; nothing past the buffer is ever read.

// At least 14 bytes read, HeaderLength 14, Code lrDone and Length > 14.
// Index, Address and Checksum are not examined.
bool InfoReplyAccepted(std::span<const std::uint8_t> buffer, std::size_t bytesRead);

// The version text of an accepted reply: from offset 14 to the first zero
// byte, ending with the last byte read when no zero comes first.
std::string InfoReplyText(std::span<const std::uint8_t> buffer, std::size_t bytesRead);

// The processor id of an accepted reply: unsigned 32-bit little-endian at
// offsets 14 to 17.
std::uint32_t InfoReplyProcessorId(std::span<const std::uint8_t> buffer, std::size_t bytesRead);

// ---- Sector replies (erase and write part)

// lcWritePart and lcWritePartEx replies must echo the part's address.
bool IsWritePartCommand(std::uint16_t code);

// What one attempt of a sector exchange comes to.
enum class SectorAttempt {
  TryAgain,   // write failed or the reply was not exactly 14 bytes
  Refused,    // wrong header or echo, or a refusing code: no further attempt
  Done,       // lrDone
  Protected,  // lrProtected: carried out, with a warning
};

struct TSectorAttemptResult {
  SectorAttempt Outcome = SectorAttempt::TryAgain;
  // True when the reply passed the length, header, Index (and Address) checks;
  // its Code is then the write thread's last response code.
  bool RecordsCode = false;
  std::uint16_t Code = 0;
};

// One attempt: the DeviceWrite result, DeviceRead's count and the reply bytes
// (at least 14 are looked at only when exactly 14 were read).
TSectorAttemptResult JudgeSectorAttempt(bool writeSucceeded, std::size_t bytesRead,
                                        std::span<const std::uint8_t> reply,
                                        std::uint16_t indexSent, std::uint32_t addressSent,
                                        bool checkAddress);

enum class SectorOutcome {
  Done,       // lrDone
  Protected,  // lrProtected: counts as carried out; the caller logs a warning
  Refused,    // refused at once, or three attempts failed
};

inline bool SectorAccepted(SectorOutcome outcome) {
  return outcome != SectorOutcome::Refused;
}

struct TSectorExchangeResult {
  SectorOutcome Outcome = SectorOutcome::Refused;
  // Code of the reply that passed the checks, if any did; the caller keeps its
  // last response code unchanged when this is empty.
  std::optional<std::uint16_t> RecordedCode;
  int Attempts = 0;  // attempts made, 1 to 3
};

// Runs the sector exchange for `request` (an erase or write-part packet as
// built by LoaderPacket.h): up to three attempts without pause, each one
// DeviceWrite of the whole request and, if it succeeded, one DeviceRead of at
// most 14 bytes within 1000 ms into `reply`. The Index and Address checked
// are those of the request; the Address echo is checked for write parts only.
// `reply` is left as the last read left it (the caller reports its fields
// when a sector fails). A request shorter than a header is refused without
// an attempt. Before each retry, what is still queued is taken in and
// dropped (discardQueued), so the retry reads its own reply, not the rest of
// an earlier one.
TSectorExchangeResult RunSectorExchange(std::span<const std::uint8_t> request, THeaderBytes& reply,
                                        const TDeviceWriteFn& deviceWrite,
                                        const TDeviceReadFn& deviceRead,
                                        const TDeviceDiscardFn& discardQueued);
