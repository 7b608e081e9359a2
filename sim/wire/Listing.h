// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the server tells a driver library about the devices on the bus. Each
// library turns these into the records of its own driver interface.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nxdevsim::wire {

struct FtdiListing {
  uint32_t flags = 0;  // bit 0: opened by some process
  uint32_t type = 0;
  uint32_t id = 0;  // vendor id << 16 | product id
  uint32_t locId = 0;
  std::string serial;
  std::string description;
};

struct NxUsbListing {
  uint16_t vendorId = 0;
  uint16_t deviceCode = 0;
  std::string serial;
};

std::vector<uint8_t> encodeFtdiListings(std::span<const FtdiListing> devices);
std::optional<std::vector<FtdiListing>> decodeFtdiListings(std::span<const uint8_t> payload);

std::vector<uint8_t> encodeNxUsbListings(std::span<const NxUsbListing> devices);
std::optional<std::vector<NxUsbListing>> decodeNxUsbListings(std::span<const uint8_t> payload);

}  // namespace nxdevsim::wire
