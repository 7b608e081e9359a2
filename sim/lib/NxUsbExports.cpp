// SPDX-License-Identifier: Apache-2.0
// The stand-in NXUSB driver: the seven entry points the application
// resolves, served by the emulator's bus.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/lib/DeviceChannel.h"
#include "sim/lib/DriverStatus.h"
#include "sim/lib/HandleTable.h"
#include "sim/wire/BusPath.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/Listing.h"
#include "sim/wire/UnixSocket.h"

// Serves the C entry points through DeviceChannel objects kept in a handle table.
// SV_GetListDevices asks the bus server anew at each call and writes packed records, so the number
// of devices can differ from one call to the next. SV_OpenDevice turns a device code and a serial
// into an open request and hands back a handle, by which the read, write, purge and time-out calls
// find the channel. SV_CloseDevice takes the channel out of the table and clears the caller's
// variable.
#define NXSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace nxdevsim::client;
namespace wire = nxdevsim::wire;

// One device record: vendor id, device code, zero-terminated serial text;
// packed, little-endian, back to back.
constexpr size_t kRecordBytes = 25;
// The fields fill the record without gaps: 2 bytes at 0, 2 at 2 and 21 at 4 make 25. The second
// record starts at byte 25, an odd offset, so the numbers are written byte by byte and not through
// a wider pointer.
constexpr size_t kVendorOffset = 0;
constexpr size_t kCodeOffset = 2;
constexpr size_t kSerialOffset = 4;
constexpr size_t kSerialField = 21;

constexpr std::chrono::milliseconds kListAnswerTimeout{5000};
constexpr size_t kLongestSerialArgument = 256;

HandleTable& handles() {
  static HandleTable table;
  return table;
}

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void putU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

NXSIM_EXPORT uint32_t SV_GetListDevices(uint32_t flags, void* records, uint32_t* count) {
  (void)flags;  // every device class is listed
  if (count == nullptr) {
    return kStatusInvalidParameter;
  }
  std::vector<wire::NxUsbListing> list;
  if (auto answer = wire::exchange(wire::defaultBusPath(), wire::MessageType::ListNxUsb, {},
                                   kListAnswerTimeout)) {
    auto decoded = answer->type == wire::MessageType::NxUsbList
                       ? wire::decodeNxUsbListings(answer->payload)
                       : std::nullopt;
    // A damaged or unexpected answer returns before count or records are touched, whereas no
    // answer at all gives an empty list and success.
    if (!decoded) {
      return kStatusIoError;
    }
    list = std::move(*decoded);
  }
  // A null buffer makes this a size query: count receives the number of devices and its value on
  // entry is not read.
  if (records == nullptr) {
    *count = static_cast<uint32_t>(list.size());
    return kStatusOk;
  }
  // The count on entry is the room the caller has; never write past it.
  const auto n = static_cast<uint32_t>(std::min<size_t>(*count, list.size()));
  auto* out = static_cast<uint8_t*>(records);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* record = out + i * kRecordBytes;
    // Clearing the whole record also supplies the serial's final zero, since at most 20 of the
    // field's 21 bytes are copied. A 30-byte serial keeps its first 20.
    std::memset(record, 0, kRecordBytes);
    putU16(record + kVendorOffset, list[i].vendorId);
    putU16(record + kCodeOffset, list[i].deviceCode);
    const size_t len = std::min(list[i].serial.size(), kSerialField - 1);
    std::memcpy(record + kSerialOffset, list[i].serial.data(), len);
  }
  *count = n;
  return kStatusOk;
}

NXSIM_EXPORT uint32_t SV_OpenDevice(uint16_t deviceCode, const char* serialText, void** handle) {
  if (handle == nullptr) {
    return kStatusInvalidParameter;
  }
  *handle = nullptr;
  if (serialText == nullptr) {
    return kStatusInvalidParameter;
  }
  std::vector<uint8_t> payload;
  wire::ByteWriter w(payload);
  // The code goes before the serial because the server's handleOpen() reads them in that order for
  // this request type.
  w.u16(deviceCode);
  w.text(std::string(serialText, strnlen(serialText, kLongestSerialArgument)));
  std::shared_ptr<DeviceChannel> channel;
  uint32_t status = DeviceChannel::open(wire::MessageType::OpenNxUsb, payload, channel);
  if (status == kStatusOk) {
    *handle = handles().add(std::move(channel));
  }
  return status;
}

NXSIM_EXPORT uint32_t SV_CloseDevice(void** handleAddress) {
  if (handleAddress == nullptr) {
    return kStatusInvalidParameter;
  }
  // The caller's variable is cleared even when its handle is unknown. A second close through the
  // same variable then looks up 0, which the table does not hold, and reports an invalid handle.
  auto channel = handles().remove(*handleAddress);
  *handleAddress = nullptr;
  if (!channel) {
    return kStatusInvalidHandle;
  }
  return channel->gone() ? kStatusDeviceNotFound : kStatusOk;
}

NXSIM_EXPORT uint32_t SV_ReadNotTimeOut(void* handle, void* buffer, uint32_t maxBytes,
                                        uint32_t* bytesRead) {
  auto channel = handles().find(handle);
  if (!channel) {
    // An unknown handle also sets the count to 0, so a caller that looks only at bytesRead sees no
    // data.
    if (bytesRead != nullptr) {
      *bytesRead = 0;
    }
    return kStatusInvalidHandle;
  }
  return channel->readWithTimeout(buffer, maxBytes, bytesRead);
}

NXSIM_EXPORT uint32_t SV_Write(void* handle, const void* data, uint32_t count, uint32_t* written) {
  auto channel = handles().find(handle);
  return channel ? channel->write(data, count, written) : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t SV_Purge(void* handle, uint32_t flags) {
  (void)flags;  // both directions: nothing waits to be sent
  auto channel = handles().find(handle);
  return channel ? channel->reset() : kStatusInvalidHandle;
}

NXSIM_EXPORT uint32_t SV_SetTimeouts(void* handle, uint32_t readTimeoutMs,
                                     uint32_t writeTimeoutMs) {
  auto channel = handles().find(handle);
  return channel ? channel->setTimeouts(readTimeoutMs, writeTimeoutMs) : kStatusInvalidHandle;
}
