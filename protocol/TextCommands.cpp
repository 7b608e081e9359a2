// SPDX-License-Identifier: Apache-2.0
#include "protocol/TextCommands.h"

#include <algorithm>
#include <vector>

#include "protocol/Exchanges.h"

namespace {

// The bytes read as a C string: up to the first zero byte, or all of them.
std::string TextUpToZero(std::span<const std::uint8_t> buffer, std::size_t bytesRead) {
  // The clamp keeps the search for a zero inside the buffer even when bytesRead claims more than
  // it holds.
  const auto read = buffer.first(std::min(bytesRead, buffer.size()));
  const auto end = std::find(read.begin(), read.end(), std::uint8_t{0});
  return std::string(read.begin(), end);
}

// The length is tested first because std::equal takes its end from `word` alone and would run past
// a shorter reply. Bytes after the word do not matter.
bool StartsWith(std::span<const std::uint8_t> read, std::string_view word) {
  return read.size() >= word.size() &&
         std::equal(word.begin(), word.end(), read.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

bool AcceptFirmwareVersionReply(std::span<const std::uint8_t> buffer, std::size_t bytesRead,
                                TFirmwareVersion& version) {
  if (std::min(bytesRead, buffer.size()) < kMinVersionReplyBytes) {
    return false;
  }
  // Parse works on `version` directly, so the caller's object may have changed even when the
  // result is false.
  version.Parse(TextUpToZero(buffer, bytesRead).c_str());
  return version.Version != 0;
}

int RunFirmwareVersionProbe(const TDeviceWriteFn& deviceWrite, const TDeviceReadFn& deviceRead,
                            const TDeviceDiscardFn& discardQueued, TFirmwareVersion& version) {
  const auto& limits = kReadVersionTextExchange;
  std::vector<std::uint8_t> buffer(limits.MaxBytes);
  for (int attempt = 1; attempt <= limits.Attempts; ++attempt) {
    if (attempt > 1) {
      // An answer that arrived after the earlier attempt's time limit would otherwise be read as
      // the answer to this one.
      discardQueued();
    }
    deviceWrite(kReadVersionCommand.data(), kReadVersionCommand.size());
    // Cleared on each attempt so that a short reply is not followed by the tail of a longer
    // earlier one.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    const std::uint32_t bytesRead = deviceRead(buffer.data(), limits.MaxBytes, limits.TimeoutMs);
    if (AcceptFirmwareVersionReply(buffer, bytesRead, version)) {
      return attempt;
    }
  }
  return 0;
}

TStartReplyResult ClassifyStartReply(std::span<const std::uint8_t> buffer, std::size_t bytesRead) {
  const auto read = buffer.first(std::min(bytesRead, buffer.size()));
  TStartReplyResult result;
  // Filled for each kind of reply, while the words below are compared with the raw bytes.
  result.Text = TextUpToZero(buffer, bytesRead);
  // Emptiness is tested first, or a silent device would end up as Unknown. The order of the two
  // words is free, since they differ at the sixth byte; a reply cut off after "START" matches
  // neither and is Unknown.
  if (read.empty()) {
    result.Kind = StartReply::NoReply;
  } else if (StartsWith(read, "STARTED")) {
    result.Kind = StartReply::Started;
  } else if (StartsWith(read, "START ERROR")) {
    result.Kind = StartReply::Refused;
  } else {
    result.Kind = StartReply::Unknown;
  }
  return result;
}
