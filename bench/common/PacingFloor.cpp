// SPDX-License-Identifier: Apache-2.0
#include "bench/common/PacingFloor.h"

#include "protocol/LoaderPacket.h"
#include "protocol/SectorMap.h"

namespace {

// Adds up the pauses of one update by walking the processor's sector table, with no device
// involved.
constexpr std::uint32_t ChunkSize = 64;

}  // namespace

double PacingFloorMs(std::size_t bodySize) {
  const TSectorSelection plan = SelectSectorTable(BenchProcessor, "");
  const std::uint32_t start = plan.Table[plan.FirstSector].Start;
  double floorMs = 0;
  const auto packet = [&](std::uint32_t bytes) {
    // 64 bytes fit one chunk and cost no pause; 65 bytes need two chunks and cost one.
    floorMs += (bytes + ChunkSize - 1) / ChunkSize - 1;  // pauses between chunks
  };
  for (std::int32_t i = plan.FirstSector; i <= plan.LastSector; ++i) {
    const TFlashSector& sector = plan.Table[i];
    // A sector that the body fills only in part still counts with all its parts.
    if (sector.Start >= start + bodySize) {
      break;
    }
    packet(kPacketHeaderSize);  // erase
    for (std::uint32_t part = 0; part < sector.Size / kPartPayloadSize; ++part) {
      packet(kWritePartPacketSize);
    }
  }
  packet(kPacketHeaderSize);  // lcFinishSuccess
  return floorMs;
}
