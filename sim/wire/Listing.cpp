// SPDX-License-Identifier: Apache-2.0
#include "sim/wire/Listing.h"

#include "sim/wire/Bytes.h"

namespace nxdevsim::wire {
namespace {

// A listing never holds more devices than this; a larger count is damage.
constexpr uint32_t kMaxListed = 4096;

}  // namespace

// Writes the count, then the fields of each device back to back; decodeFtdiListings must read them
// in this same order.
std::vector<uint8_t> encodeFtdiListings(std::span<const FtdiListing> devices) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(static_cast<uint32_t>(devices.size()));
  for (const auto& d : devices) {
    w.u32(d.flags);
    w.u32(d.type);
    w.u32(d.id);
    w.u32(d.locId);
    w.text(d.serial);
    w.text(d.description);
  }
  return out;
}

// An empty bus is a valid result: four zero bytes give an empty vector, while null means damage.
std::optional<std::vector<FtdiListing>> decodeFtdiListings(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  uint32_t n = r.u32();
  // Tested before the vector is sized, so a damaged count cannot claim a huge amount of memory.
  if (!r.ok() || n > kMaxListed) {
    return std::nullopt;
  }
  std::vector<FtdiListing> devices(n);
  // A payload that ends early does not stop the loop; the remaining fields read as zero or empty,
  // and the check below discards the whole list.
  for (auto& d : devices) {
    d.flags = r.u32();
    d.type = r.u32();
    d.id = r.u32();
    d.locId = r.u32();
    d.serial = r.text();
    d.description = r.text();
  }
  if (!r.ok() || !r.atEnd()) {
    return std::nullopt;
  }
  return devices;
}

// Both numbers take 16 bits here, so a device with a serial of 3 characters needs 2 + 2 + 4 + 3 =
// 11 bytes.
std::vector<uint8_t> encodeNxUsbListings(std::span<const NxUsbListing> devices) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(static_cast<uint32_t>(devices.size()));
  for (const auto& d : devices) {
    w.u16(d.vendorId);
    w.u16(d.deviceCode);
    w.text(d.serial);
  }
  return out;
}

std::optional<std::vector<NxUsbListing>> decodeNxUsbListings(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  uint32_t n = r.u32();
  if (!r.ok() || n > kMaxListed) {
    return std::nullopt;
  }
  std::vector<NxUsbListing> devices(n);
  for (auto& d : devices) {
    d.vendorId = r.u16();
    d.deviceCode = r.u16();
    d.serial = r.text();
  }
  // Leftover bytes are refused too, since they mean that the two sides disagree on the layout.
  if (!r.ok() || !r.atEnd()) {
    return std::nullopt;
  }
  return devices;
}

}  // namespace nxdevsim::wire
