// SPDX-License-Identifier: Apache-2.0
#include "sim/device/ProcessorModels.h"

#include <array>
#include <optional>

namespace nxdevsim::device {
namespace {

// Describes processors by tables and expands the matching one into a sector list.
// modelForProcessor looks the id up in kKnownProcessors and otherwise picks a generic layout from
// the loader's version text. The ProcessorModel constructor then turns the layout's runs into
// start addresses, and the models keep pointing at the constant layouts here.
constexpr uint32_t k512 = 512;
constexpr uint32_t k4K = 4096;
constexpr uint32_t k32K = 32768;

constexpr std::array<SectorRun, 1> kRunsA{{{16, k4K}}};
constexpr std::array<SectorRun, 2> kRunsB{{{24, k4K}, {1, k32K}}};
constexpr std::array<SectorRun, 1> kRunsC{{{64, k4K}}};
constexpr std::array<SectorRun, 2> kRunsD{{{16, k4K}, {6, k32K}}};
constexpr std::array<SectorRun, 2> kRunsE{{{16, k4K}, {14, k32K}}};
constexpr std::array<SectorRun, 1> kRunsF{{{256, k512}}};
// Runs are listed from the lowest address up, and their order sets the sector numbers: here 0 to 7
// are small, 8 to 21 large and 22 to 26 small again.
constexpr std::array<SectorRun, 3> kRunsG{{{8, k4K}, {14, k32K}, {5, k4K}}};
constexpr std::array<SectorRun, 3> kRunsH{{{8, k4K}, {14, k32K}, {6, k4K}}};

constexpr FlashLayout kLayoutA{'A', 0, 4, kRunsA};
constexpr FlashLayout kLayoutB{'B', 0, 4, kRunsB};
constexpr FlashLayout kLayoutC{'C', 0, 4, kRunsC};
constexpr FlashLayout kLayoutD{'D', 0, 10, kRunsD};
constexpr FlashLayout kLayoutE{'E', 0, 10, kRunsE};
// The only layout with a base above 0. The bootloader lies below sector 0 instead of inside
// numbered sectors, so no sector is closed.
constexpr FlashLayout kLayoutF{'F', 0x4400, 0, kRunsF};
constexpr FlashLayout kLayoutG{'G', 0, 4, kRunsG};
constexpr FlashLayout kLayoutH{'H', 0, 4, kRunsH};

// Ties an exact processor id to its layout and command support; several ids may share a layout.
struct KnownProcessor {
  uint32_t id;
  const FlashLayout* layout;
  GenerationSupport support;
};

constexpr auto kBoth = GenerationSupport::Both;
constexpr auto kNewer = GenerationSupport::NewerOnly;

constexpr std::array<KnownProcessor, 16> kKnownProcessors{{
    {0x0000BC40, &kLayoutA, kBoth},
    {0x0001BC40, &kLayoutA, kBoth},
    {0x0000BC88, &kLayoutB, kNewer},
    {0x10040204, &kLayoutC, kNewer},
    {0x25011723, &kLayoutD, kNewer},
    {0x26013733, &kLayoutD, kNewer},
    {0x26013F33, &kLayoutD, kNewer},
    {0x25013F37, &kLayoutE, kNewer},
    {0x25113737, &kLayoutE, kNewer},
    {0x26012837, &kLayoutE, kNewer},
    {0x26013F37, &kLayoutE, kNewer},
    {0x26113F37, &kLayoutE, kNewer},
    {0x27193F47, &kLayoutE, kNewer},
    {0x47193F47, &kLayoutE, kNewer},
    {0x481D3F47, &kLayoutE, kNewer},
    {0x400FE000, &kLayoutF, kNewer},
}};

std::optional<KnownProcessor> findKnown(uint32_t id) {
  for (const auto& p : kKnownProcessors) {
    if (p.id == id) {
      return p;
    }
  }
  return std::nullopt;
}

bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

ProcessorModel::ProcessorModel(uint32_t processorId, const FlashLayout& layout,
                               GenerationSupport support)
    : processorId_(processorId), layout_(&layout), support_(support) {
  // Each sector starts where the previous one ends. For layout B, sectors 0 to 23 start at
  // multiples of 4096, sector 24 starts at 98304, and the end is 131072.
  uint32_t at = layout.base;
  for (const auto& run : layout.runs) {
    for (uint16_t i = 0; i < run.count; ++i) {
      sectors_.push_back({at, run.size});
      at += run.size;
    }
  }
  // This is the end address, so it includes the area below base: layout F gives 17408 + 256 * 512
  // = 148480.
  flashBytes_ = at;
}

// Only Older can be refused; Any and Newer pass for every model.
bool ProcessorModel::accepts(CommandGeneration generation) const {
  return generation != CommandGeneration::Older || support_ == GenerationSupport::Both;
}

ProcessorModel modelForProcessor(uint32_t processorId, std::string_view loaderVersionText) {
  if (auto known = findKnown(processorId)) {
    return ProcessorModel(processorId, *known->layout, known->support);
  }
  std::string_view tag = versionTag(loaderVersionText);
  // The tag comparison is exact and case-sensitive; any other tag, or none, leads to layout H with
  // its one extra small sector.
  const FlashLayout& generic = (tag == "TR" || tag == "PP") ? kLayoutG : kLayoutH;
  return ProcessorModel(processorId, generic, GenerationSupport::Both);
}

bool isKnownProcessor(uint32_t processorId) {
  return findKnown(processorId).has_value();
}

// Returns a view into the given text, so it must not outlive that text. Without a dash the result
// is empty.
std::string_view versionTag(std::string_view text) {
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    return {};
  }
  std::string_view rest = text.substr(dash + 1);
  while (!rest.empty() && isBlank(rest.front())) {
    rest.remove_prefix(1);
  }
  // Digits and dots are skipped as one block, without checking that they form a number: "1.05 TR"
  // leaves " TR".
  while (!rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && isBlank(rest.front())) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && isBlank(rest.back())) {
    rest.remove_suffix(1);
  }
  return rest;
}

}  // namespace nxdevsim::device
