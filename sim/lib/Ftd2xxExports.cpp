// SPDX-License-Identifier: Apache-2.0
// The stand-in FTDI driver: the nine entry points the application resolves,
// served by the emulator's bus.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim/lib/DeviceChannel.h"
#include "sim/lib/DriverStatus.h"
#include "sim/lib/HandleTable.h"
#include "sim/wire/BusPath.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/Listing.h"
#include "sim/wire/UnixSocket.h"

// Serves the C entry points by passing them to a DeviceChannel or to a stored device list.
// FT_CreateDeviceInfoList asks the bus server for the devices and keeps the answer in lastList;
// FT_GetDeviceInfoList copies records from there without asking again, so it gives nothing until
// the first has run. FT_OpenEx opens a channel and puts it in the handle table, where the calls
// that take a handle look it up. listMutex guards the stored list, while the handle table has a
// lock of its own.
#define NXSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace nxdevsim::client;
namespace wire = nxdevsim::wire;

// The driver's device-info record, in its natural layout.
struct FtDeviceListInfoNode {
  uint32_t Flags;
  uint32_t Type;
  uint32_t ID;
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  void* ftHandle;
};
// The caller supplies an array of these records, so the size must match its own view: four 4-byte
// fields plus 16 and 64 characters make 96 bytes, and the pointer brings that to 104 or 100.
static_assert(sizeof(FtDeviceListInfoNode) == (sizeof(void*) == 8 ? 104 : 100));

constexpr uint32_t kOpenBySerialNumber = 1;
constexpr std::chrono::milliseconds kListAnswerTimeout{5000};
// Longest serial text looked at in an open request.
constexpr size_t kLongestSerialArgument = 256;

// The table is built at the first call, which C++ makes safe between threads, and lives until the
// library's statics are destroyed.
HandleTable& handles() {
  static HandleTable table;
  return table;
}

// The list the last FT_CreateDeviceInfoList made, as the real driver keeps it.
std::mutex listMutex;
std::vector<wire::FtdiListing> lastList;

// Cuts the text to N - 1 bytes and fills the rest with zeros, so the field is terminated and keeps
// nothing the caller had there. With N = 16, a 20-byte serial keeps its first 15 bytes.
template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace

NXSIM_EXPORT uint32_t FT_CreateDeviceInfoList(uint32_t* numDevices) {
  if (numDevices == nullptr) {
    return kStatusInvalidParameter;
  }
  *numDevices = 0;
  std::vector<wire::FtdiListing> list;
  // The exchange runs before listMutex is taken, so waiting for the server does not block a thread
  // that copies the stored list.
  if (auto answer = wire::exchange(wire::defaultBusPath(), wire::MessageType::ListFtdi, {},
                                   kListAnswerTimeout)) {
    auto decoded = answer->type == wire::MessageType::FtdiList
                       ? wire::decodeFtdiListings(answer->payload)
                       : std::nullopt;
    // An answer of another type and one that cannot be decoded both end here. The stored list then
    // keeps its earlier content, while the caller's count is already 0.
    if (!decoded) {
      return kStatusIoError;
    }
    list = std::move(*decoded);
  }
  // No server: an empty bus.
  std::lock_guard lock(listMutex);
  lastList = std::move(list);
  *numDevices = static_cast<uint32_t>(lastList.size());
  return kStatusOk;
}

NXSIM_EXPORT uint32_t FT_GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* numDevices) {
  if (list == nullptr || numDevices == nullptr) {
    return kStatusInvalidParameter;
  }
  // Held for the whole copy, because a concurrent FT_CreateDeviceInfoList replaces the vector that
  // is being read.
  std::lock_guard lock(listMutex);
  // The count on entry is the room the caller has.
  const auto n = static_cast<uint32_t>(std::min<size_t>(*numDevices, lastList.size()));
  // With room for 2 records and 3 devices stored, n is 2: two records are filled and the count
  // comes back as 2.
  for (uint32_t i = 0; i < n; ++i) {
    const auto& d = lastList[i];
    FtDeviceListInfoNode& node = list[i];
    node.Flags = d.flags;
    node.Type = d.type;
    node.ID = d.id;
    node.LocId = d.locId;
    copyText(node.SerialNumber, d.serial);
    copyText(node.Description, d.description);
    node.ftHandle = nullptr;
  }
  *numDevices = n;
  return kStatusOk;
}

NXSIM_EXPORT uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
  if (handle == nullptr) {
    return kStatusInvalidParameter;
  }
  *handle = nullptr;
  if (arg == nullptr || flags != kOpenBySerialNumber) {
    return kStatusInvalidParameter;
  }
  const auto* text = static_cast<const char*>(arg);
  std::string serial(text, strnlen(text, kLongestSerialArgument));
  std::vector<uint8_t> payload;
  wire::ByteWriter(payload).text(serial);
  std::shared_ptr<DeviceChannel> channel;
  uint32_t status = DeviceChannel::open(wire::MessageType::OpenFtdi, payload, channel);
  // Only a successful open enters the table; after a failure the caller's handle stays null.
  if (status == kStatusOk) {
    *handle = handles().add(std::move(channel));
  }
  return status;
}

NXSIM_EXPORT uint32_t FT_SetTimeouts(void* handle, uint32_t readTimeoutMs,
                                     uint32_t writeTimeoutMs) {
  auto channel = handles().find(handle);
  return channel ? channel->setTimeouts(readTimeoutMs, writeTimeoutMs) : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t FT_Write(void* handle, void* buffer, uint32_t bytesToWrite,
                               uint32_t* bytesWritten) {
  auto channel = handles().find(handle);
  return channel ? channel->write(buffer, bytesToWrite, bytesWritten) : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t FT_GetStatus(void* handle, uint32_t* rxBytes, uint32_t* txBytes,
                                   uint32_t* eventStatus) {
  auto channel = handles().find(handle);
  if (!channel) {
    return kStatusInvalidHandle;
  }
  // Both optional outputs are set before the queue is asked, so they hold 0 even when waiting()
  // fails.
  if (txBytes != nullptr) {
    *txBytes = 0;  // writes leave at once
  }
  if (eventStatus != nullptr) {
    *eventStatus = 0;
  }
  return channel->waiting(rxBytes);
}

NXSIM_EXPORT uint32_t FT_Read(void* handle, void* buffer, uint32_t bytesToRead,
                              uint32_t* bytesRead) {
  auto channel = handles().find(handle);
  return channel ? channel->read(buffer, bytesToRead, bytesRead) : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t FT_ResetDevice(void* handle) {
  auto channel = handles().find(handle);
  return channel ? channel->reset() : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t FT_Close(void* handle) {
  // Taking the channel out of the table comes first, so of two concurrent closes one gets it and
  // the other reports an invalid handle.
  auto channel = handles().remove(handle);
  if (!channel) {
    return kStatusInvalidHandle;
  }
  // The handle is released either way; a device that has gone says so.
  return channel->gone() ? kStatusDeviceNotFound : kStatusOk;
}
