// SPDX-License-Identifier: Apache-2.0
// The lines of the event log view, kept compactly for a log that is never
// trimmed: the texts as UTF-8 packed into large shared chunks, and per line a
// small fixed record with its one-byte tone and what the line is about (its
// device, and whether it is one of an update's "Part N of M" lines), so that
// the view can filter lines without reading their texts again. Lines are
// only ever appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "messages/Language.h"

// What a log line is about, as its writer knows it.
struct TLogLineAbout {
  std::string_view Device;  // the device's name as its column shows it; empty: no device
  bool PartLine = false;    // one of an update's "Part N of M" lines
};

class TLogLines {
 public:
  void Append(std::string_view text, LogTone tone, const TLogLineAbout& about = {});

  std::size_t Count() const { return Lines.size(); }
  // Stays valid for the life of the store: chunks never move.
  std::string_view Text(std::size_t line) const;
  // The tone as appended, also a value outside the enumeration.
  LogTone Tone(std::size_t line) const { return static_cast<LogTone>(Lines[line].Tone); }
  bool IsPartLine(std::size_t line) const { return Lines[line].PartLine != 0; }

  // Devices are numbered from 1 as they first appear; 0 is no device.
  std::uint32_t Device(std::size_t line) const { return Lines[line].Device; }
  // The number of the device named `name`, or 0 when no line is about it.
  std::uint32_t FindDevice(std::string_view name) const;
  // The names of the devices lines are about, in the order they appeared.
  const std::vector<std::string>& DeviceNames() const { return Names; }

  // Texts share chunks of this size; a longer text gets a chunk of its own.
  static constexpr std::size_t ChunkBytes = 64 * 1024;

 private:
  struct TLine {
    std::uint32_t Chunk;
    std::uint32_t Offset;
    std::uint32_t Size;
    std::uint32_t Tone : 8;
    std::uint32_t PartLine : 1;
    std::uint32_t Device : 23;
  };

  std::uint32_t DeviceNumber(std::string_view name);

  std::vector<std::unique_ptr<char[]>> Chunks;
  std::size_t LastChunkSize = 0;
  std::size_t LastChunkUsed = 0;
  // A deque grows without moving what it holds, so appending stays flat.
  std::deque<TLine> Lines;
  std::vector<std::string> Names;
  std::unordered_map<std::string, std::uint32_t> Numbers;
  std::uint32_t LastDevice = 0;  // the device of the last line about one
};
