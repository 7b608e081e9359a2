#include "app/LogLines.h"

#include <algorithm>
#include <cstring>

void TLogLines::Append(std::string_view text, LogTone tone) {
  if (Chunks.empty() || text.size() > LastChunkSize - LastChunkUsed) {
    LastChunkSize = std::max(text.size(), ChunkBytes);
    // Left uninitialised: pages not yet written take no memory.
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(LastChunkSize));
    LastChunkUsed = 0;
  }
  if (!text.empty()) {
    std::memcpy(Chunks.back().get() + LastChunkUsed, text.data(), text.size());
  }
  Lines.push_back({static_cast<std::uint32_t>(Chunks.size() - 1),
                   static_cast<std::uint32_t>(LastChunkUsed),
                   static_cast<std::uint32_t>(text.size()), static_cast<std::uint8_t>(tone)});
  LastChunkUsed += text.size();
}

std::string_view TLogLines::Text(std::size_t line) const {
  const TLine& entry = Lines[line];
  return {Chunks[entry.Chunk].get() + entry.Offset, entry.Size};
}
