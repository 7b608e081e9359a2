// SPDX-License-Identifier: Apache-2.0
#include "app/LogLines.h"

#include <algorithm>
#include <cstring>

namespace {

// What the record's field holds; a log that met more devices files the rest
// as no device's lines rather than as another device's.
constexpr std::uint32_t MaxDevices = (1u << 23) - 1;

}  // namespace

void TLogLines::Append(std::string_view text, LogTone tone, const TLogLineAbout& about) {
  if (Chunks.empty() || text.size() > LastChunkSize - LastChunkUsed) {
    LastChunkSize = std::max(text.size(), ChunkBytes);
    // Left uninitialised: pages not yet written take no memory.
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(LastChunkSize));
    LastChunkUsed = 0;
  }
  if (!text.empty()) {
    std::memcpy(Chunks.back().get() + LastChunkUsed, text.data(), text.size());
  }
  TLine line{static_cast<std::uint32_t>(Chunks.size() - 1),
             static_cast<std::uint32_t>(LastChunkUsed),
             static_cast<std::uint32_t>(text.size()),
             static_cast<std::uint8_t>(tone),
             about.PartLine ? 1u : 0u,
             about.Device.empty() ? 0u : DeviceNumber(about.Device)};
  Lines.push_back(line);
  LastChunkUsed += text.size();
}

std::string_view TLogLines::Text(std::size_t line) const {
  const TLine& entry = Lines[line];
  return {Chunks[entry.Chunk].get() + entry.Offset, entry.Size};
}

std::uint32_t TLogLines::FindDevice(std::string_view name) const {
  const auto found = Numbers.find(std::string(name));
  return found == Numbers.end() ? 0 : found->second;
}

std::uint32_t TLogLines::DeviceNumber(std::string_view name) {
  // Lines of one device come in runs: the last one asked for comes first.
  if (LastDevice != 0 && Names[LastDevice - 1] == name) {
    return LastDevice;
  }
  const auto [entry, added] =
      Numbers.try_emplace(std::string(name), static_cast<std::uint32_t>(Names.size() + 1));
  if (added) {
    if (Names.size() >= MaxDevices) {
      Numbers.erase(entry);
      return 0;
    }
    Names.emplace_back(name);
  }
  LastDevice = entry->second;
  return LastDevice;
}
