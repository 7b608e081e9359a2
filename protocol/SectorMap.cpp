// SPDX-License-Identifier: Apache-2.0
#include "protocol/SectorMap.h"

#include <algorithm>
#include <utility>

namespace {

// Answers two questions about a processor id: which flash sectors may be written, and which
// command set to use. Both start with this lookup in the constant SectorMap, where null means
// unlisted; the sectors then depend on the bootloader suffix, the commands on image family and
// bootloader version. The returned pointer stays valid, as it points into the map itself.
const TSectorMapEntry* FindListed(std::uint32_t processorId) {
  const auto it = std::find_if(SectorMap.begin(), SectorMap.end(), [&](const TSectorMapEntry& e) {
    return e.ProcessorId == processorId;
  });
  return it == SectorMap.end() ? nullptr : &*it;
}

std::int32_t LastRow(std::span<const TFlashSector> table) {
  // The cast comes before the subtraction, so an empty table gives -1 instead of a wrapped size.
  // Table E has 16 + 14 = 30 rows, so its last is 29.
  return static_cast<std::int32_t>(table.size()) - 1;
}

}  // namespace

TSectorSelection SelectSectorTable(std::uint32_t processorId, std::string_view bootloaderSuffix) {
  TSectorSelection selection;
  if (const TSectorMapEntry* entry = FindListed(processorId)) {
    selection.Table = entry->Table;
    selection.FirstSector = entry->FirstSector;
    selection.Known = true;
  } else {
    const bool tableG = std::find(SectorTableGSuffixes.begin(), SectorTableGSuffixes.end(),
                                  bootloaderSuffix) != SectorTableGSuffixes.end();
    // The two arrays have different types (27 and 28 rows), so both must become spans before one
    // can be chosen.
    selection.Table = tableG ? std::span<const TFlashSector>(SectorTableG)
                             : std::span<const TFlashSector>(SectorTableH);
    selection.FirstSector = UnlistedFirstSector;
    selection.Known = false;
  }
  selection.LastSector = LastRow(selection.Table);
  return selection;
}

std::string SectorTableText(const TSectorSelection& selection) {
  const std::array<std::pair<const TFlashSector*, char>, 8> tables{{
      {SectorTableA.data(), 'A'},
      {SectorTableB.data(), 'B'},
      {SectorTableC.data(), 'C'},
      {SectorTableD.data(), 'D'},
      {SectorTableE.data(), 'E'},
      {SectorTableF.data(), 'F'},
      {SectorTableG.data(), 'G'},
      {SectorTableH.data(), 'H'},
  }};
  for (const auto& [table, letter] : tables) {
    // Compares addresses, not contents: a copy of a table, or a span starting at a later row, is
    // not recognised.
    if (selection.Table.data() == table) {
      return std::string(1, letter) + " (sectors " + std::to_string(selection.FirstSector) + "-" +
             std::to_string(selection.LastSector) + ")";
    }
  }
  return {};
}

bool NewerCommandSet(std::uint32_t processorId, std::string_view imageFamily,
                     std::uint16_t bootloaderVersion) {
  const TSectorMapEntry* entry = FindListed(processorId);
  // A listed id without the flag falls through to the same rule as an unlisted one: 0x0000BC40
  // with "NXSV" gives true at version 104 and false at 103.
  if (entry != nullptr && entry->AlwaysNewerCommands) {
    return true;
  }
  // Bootloaders from 1.04 on understand the newer commands for this family.
  return imageFamily == "NXSV" && bootloaderVersion >= 104;
}
