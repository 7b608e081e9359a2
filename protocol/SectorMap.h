// SPDX-License-Identifier: Apache-2.0
// Flash sector tables by processor id: which sectors a device has, which of
// them an update may write, and which bootloader command set it takes.
// Sectors below the first writable one hold the bootloader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/LoaderPacket.h"

// One row of a sector table. A sector's index is its row number.
struct TFlashSector {
  std::uint32_t Start;  // flash address, also the offset in the write thread's flash image
  std::uint16_t Size;   // bytes, a multiple of 512
};

// Equal sectors that follow each other without gaps.
struct TSectorRun {
  std::uint16_t Count;
  std::uint32_t Start;
  std::uint16_t Size;
};

template <std::size_t Rows, std::size_t Runs>
constexpr std::array<TFlashSector, Rows> BuildSectorTable(
    const std::array<TSectorRun, Runs>& runs) {
  std::array<TFlashSector, Rows> table{};
  std::size_t row = 0;
  for (const TSectorRun& run : runs) {
    for (std::uint16_t i = 0; i < run.Count; ++i) {
      // Indexing past the end here stops compilation: the runs must fill the table.
      table.at(row++) =
          TFlashSector{run.Start + static_cast<std::uint32_t>(i) * run.Size, run.Size};
    }
  }
  if (row != Rows) {
    throw "sector runs do not fill the table";  // not a constant expression: compile error
  }
  return table;
}

inline constexpr std::array<TSectorRun, 1> SectorRunsA{{{16, 0x00000, 4096}}};
inline constexpr std::array<TSectorRun, 2> SectorRunsB{{{24, 0x00000, 4096}, {1, 0x18000, 32768}}};
inline constexpr std::array<TSectorRun, 1> SectorRunsC{{{64, 0x00000, 4096}}};
inline constexpr std::array<TSectorRun, 2> SectorRunsD{{{16, 0x00000, 4096}, {6, 0x10000, 32768}}};
inline constexpr std::array<TSectorRun, 2> SectorRunsE{{{16, 0x00000, 4096}, {14, 0x10000, 32768}}};
inline constexpr std::array<TSectorRun, 1> SectorRunsF{{{256, 0x04400, 512}}};
inline constexpr std::array<TSectorRun, 3> SectorRunsG{
    {{8, 0x00000, 4096}, {14, 0x08000, 32768}, {5, 0x78000, 4096}}};
inline constexpr std::array<TSectorRun, 3> SectorRunsH{
    {{8, 0x00000, 4096}, {14, 0x08000, 32768}, {6, 0x78000, 4096}}};

inline constexpr auto SectorTableA = BuildSectorTable<16>(SectorRunsA);
inline constexpr auto SectorTableB = BuildSectorTable<25>(SectorRunsB);
inline constexpr auto SectorTableC = BuildSectorTable<64>(SectorRunsC);
inline constexpr auto SectorTableD = BuildSectorTable<22>(SectorRunsD);
inline constexpr auto SectorTableE = BuildSectorTable<30>(SectorRunsE);
inline constexpr auto SectorTableF = BuildSectorTable<256>(SectorRunsF);
inline constexpr auto SectorTableG = BuildSectorTable<27>(SectorRunsG);
inline constexpr auto SectorTableH = BuildSectorTable<28>(SectorRunsH);

// One listed processor id. The last writable sector is always the table's last row.
struct TSectorMapEntry {
  std::uint32_t ProcessorId;
  std::span<const TFlashSector> Table;
  std::int32_t FirstSector;
  // Whether the newer command set (lcEraseSectorEx, lcWritePartEx) is always
  // used; otherwise NewerCommandSet decides from the image and bootloader.
  bool AlwaysNewerCommands;
};

inline constexpr auto SectorMap = std::to_array<TSectorMapEntry>({
    {0x0000BC40, SectorTableA, 4, false},
    {0x0001BC40, SectorTableA, 4, false},
    {0x0000BC88, SectorTableB, 4, true},
    {0x10040204, SectorTableC, 4, true},
    {0x25011723, SectorTableD, 10, true},
    {0x26013733, SectorTableD, 10, true},
    {0x26013F33, SectorTableD, 10, true},
    {0x25013F37, SectorTableE, 10, true},
    {0x25113737, SectorTableE, 10, true},
    {0x26012837, SectorTableE, 10, true},
    {0x26013F37, SectorTableE, 10, true},
    {0x26113F37, SectorTableE, 10, true},
    {0x27193F47, SectorTableE, 10, true},
    {0x47193F47, SectorTableE, 10, true},
    {0x481D3F47, SectorTableE, 10, true},
    {0x400FE000, SectorTableF, 0, true},
});

// Unlisted ids: table G when the bootloader's suffix is one of these
// (exact, case-sensitive), table H otherwise; both from sector 4.
inline constexpr std::array<std::string_view, 2> SectorTableGSuffixes{"TR", "PP"};
inline constexpr std::int32_t UnlistedFirstSector = 4;

struct TSectorSelection {
  std::span<const TFlashSector> Table;
  std::int32_t FirstSector = -1;
  std::int32_t LastSector = -1;
  bool Known = false;  // false for an unlisted id; the write thread then logs it
};

TSectorSelection SelectSectorTable(std::uint32_t processorId, std::string_view bootloaderSuffix);

// The table a selection picked and the sectors an update may write, as
// "E (sectors 10-29)"; empty for a table that is not one of A to H.
std::string SectorTableText(const TSectorSelection& selection);

// True for the newer command set (lcEraseSectorEx, lcWritePartEx), false for
// the older one (lcEraseSector, lcWritePart).
bool NewerCommandSet(std::uint32_t processorId, std::string_view imageFamily,
                     std::uint16_t bootloaderVersion);

// The erase and write-part codes of a command set.
struct TCommandSet {
  LoaderCommand Erase;
  LoaderCommand WritePart;
};
inline constexpr TCommandSet kNewerCommandSet{lcEraseSectorEx, lcWritePartEx};
inline constexpr TCommandSet kOlderCommandSet{lcEraseSector, lcWritePart};

constexpr const TCommandSet& CommandSet(bool newer) {
  return newer ? kNewerCommandSet : kOlderCommandSet;
}
