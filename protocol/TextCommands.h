// SPDX-License-Identifier: Apache-2.0
// The firmware application's two text commands and the classification of
// their replies. Commands go out as bare ASCII: no terminator, no framing, no
// checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "firmware/FirmwareVersion.h"
#include "protocol/ChannelCallbacks.h"

namespace text_command_detail {
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> Bytes(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    bytes[i] = static_cast<std::uint8_t>(text[i]);
  }
  return bytes;
}
}  // namespace text_command_detail

// "FL_READ_VERSION$", 16 bytes: the firmware answers with its version text.
inline constexpr auto kReadVersionCommand = text_command_detail::Bytes("FL_READ_VERSION$");
// "START_BOOT_LOADER", 17 bytes: asks the firmware to restart into its bootloader.
inline constexpr auto kStartBootLoaderCommand = text_command_detail::Bytes("START_BOOT_LOADER");

// A version reply shorter than this is a failed attempt, whatever it holds.
inline constexpr std::size_t kMinVersionReplyBytes = 8;

// One "FL_READ_VERSION$" attempt: with at least 8 bytes read, the bytes read,
// ended by a zero, are parsed into `version`; true when `version.Version` is
// then non-zero (Parse's own result is not consulted). With fewer bytes
// `version` is left alone. Nothing past min(bytesRead, buffer.size()) is read.
bool AcceptFirmwareVersionReply(std::span<const std::uint8_t> buffer, std::size_t bytesRead,
                                TFirmwareVersion& version);

// ProbeFirmware's exchange: up to four attempts without pause, each sending
// "FL_READ_VERSION$" (a failed write is not checked; the read follows anyway)
// and reading at most 100 bytes within 2000 ms; before each retry, what is
// still queued is taken in and dropped. Returns the number of the attempt
// that succeeded (1 to 4), or 0 when none did.
int RunFirmwareVersionProbe(const TDeviceWriteFn& deviceWrite, const TDeviceReadFn& deviceRead,
                            const TDeviceDiscardFn& discardQueued, TFirmwareVersion& version);

enum class StartReply {
  NoReply,  // nothing was read
  Started,  // the first 7 bytes are "STARTED"
  Refused,  // the first 11 bytes are "START ERROR"
  Unknown,  // anything else; its text goes to the log
};

struct TStartReplyResult {
  StartReply Kind = StartReply::NoReply;
  std::string Text;  // the bytes read up to the first zero byte
};

// Classifies a "START_BOOT_LOADER" reply. A reply shorter than the word it is
// compared with does not match it.
TStartReplyResult ClassifyStartReply(std::span<const std::uint8_t> buffer, std::size_t bytesRead);
