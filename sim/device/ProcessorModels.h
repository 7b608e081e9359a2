// SPDX-License-Identifier: Apache-2.0
#pragma once
// The processors the emulator can play: each one's flash layout, the sectors
// its bootloader keeps for itself, and the erase/write command generation(s)
// its bootloader understands.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/device/LoaderPacket.h"

namespace nxdevsim::device {

// Equal sectors following each other without gaps.
struct SectorRun {
  uint16_t count;
  uint32_t size;
};

struct FlashLayout {
  char name;           // a letter, for listings and tests
  uint32_t base;       // address of sector 0; below it lies bootloader code
  uint16_t firstOpen;  // sectors below this one hold the bootloader
  std::span<const SectorRun> runs;
};

enum class GenerationSupport { Both, NewerOnly };

struct Sector {
  uint32_t start;
  uint32_t size;
};

// A processor's flash as its bootloader sees it, expanded for lookups.
class ProcessorModel {
 public:
  ProcessorModel(uint32_t processorId, const FlashLayout& layout, GenerationSupport support);

  uint32_t processorId() const { return processorId_; }
  char layoutName() const { return layout_->name; }
  uint16_t firstOpenSector() const { return layout_->firstOpen; }
  uint32_t flashBytes() const { return flashBytes_; }
  const std::vector<Sector>& sectors() const { return sectors_; }
  bool accepts(CommandGeneration generation) const;

 private:
  uint32_t processorId_;
  const FlashLayout* layout_;
  GenerationSupport support_;
  std::vector<Sector> sectors_;
  uint32_t flashBytes_ = 0;
};

// The model for an id. Ids outside the known families get the generic layout
// that matches their bootloader build: the "TR" and "PP" builds leave one
// small sector less at the top.
ProcessorModel modelForProcessor(uint32_t processorId, std::string_view loaderVersionText);

// True when the id belongs to a known processor family.
bool isKnownProcessor(uint32_t processorId);

// What follows the number in a version text such as "NXBL-1.05 TR", trimmed.
std::string_view versionTag(std::string_view versionText);

}  // namespace nxdevsim::device
