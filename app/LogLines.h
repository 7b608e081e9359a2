// The lines of the event log view, kept compactly for a log that is never
// trimmed: the texts as UTF-8 packed into large shared chunks, and per line a
// small fixed record with its one-byte tone. Lines are only ever appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "messages/Language.h"

class TLogLines {
 public:
  void Append(std::string_view text, LogTone tone);

  std::size_t Count() const { return Lines.size(); }
  // Stays valid for the life of the store: chunks never move.
  std::string_view Text(std::size_t line) const;
  // The tone as appended, also a value outside the enumeration.
  LogTone Tone(std::size_t line) const { return static_cast<LogTone>(Lines[line].Tone); }

  // Texts share chunks of this size; a longer text gets a chunk of its own.
  static constexpr std::size_t ChunkBytes = 64 * 1024;

 private:
  struct TLine {
    std::uint32_t Chunk;
    std::uint32_t Offset;
    std::uint32_t Size;
    std::uint8_t Tone;
  };

  std::vector<std::unique_ptr<char[]>> Chunks;
  std::size_t LastChunkSize = 0;
  std::size_t LastChunkUsed = 0;
  // A deque grows without moving what it holds, so appending stays flat.
  std::deque<TLine> Lines;
};
