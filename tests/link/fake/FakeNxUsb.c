// SPDX-License-Identifier: Apache-2.0
/* Recording fake of the NXUSB library: every entry point logs its arguments
   and answers from the script in FakeState. A variant built with
   FAKE_OMIT_<name> lacks that entry point. */
#include <stdint.h>
#include <string.h>

#include "FakeDevice.h"

// Answers the NXUSB calls from the shared script and logs each one before its handle or status is
// checked. Listing takes two steps, first a count and then packed records. Open, read and write go
// through the helpers that hold the device state. One read call both lets scripted bytes arrive
// and takes them, so no separate status call is needed.
enum { FakeRecordSize = 25, FakeRecordSerialSize = 21 };

#ifndef FAKE_OMIT_SV_GetListDevices
FAKE_EXPORT uint32_t SV_GetListDevices(uint32_t flags, void* records, uint32_t* count) {
  uint32_t i;
  uint32_t fill;
  uint8_t* record;
  FakeCall* call = FakeLog("SV_GetListDevices", NULL);
  call->Args[0] = flags;
  // Logged on entry, before either branch below overwrites the count.
  call->Args[1] = *count;
  call->Address = (uint64_t)(uintptr_t)records;
  if (FakeState.ListStatus != FakeStatusOk) {
    return FakeState.ListStatus;
  }
  // A null record pointer asks only for the number of devices, which lets the caller size its
  // buffer.
  if (records == NULL) {
    *count = FakeState.DeviceCount;
    return FakeStatusOk;
  }
  fill = FakeState.DeviceCount < *count ? FakeState.DeviceCount : *count;
  for (i = 0; i < fill && i < FakeMaxDevices; ++i) {
    // Records lie 25 bytes apart with no padding: 4 bytes, then 21 for the serial. Stepping in
    // bytes keeps that layout.
    record = (uint8_t*)records + i * FakeRecordSize;
    memset(record, 0, FakeRecordSize);
    // Low byte first: 0x2A5C is stored as 5C, 2A.
    record[2] = (uint8_t)(FakeState.DeviceCode[i] & 0xFF);
    record[3] = (uint8_t)(FakeState.DeviceCode[i] >> 8);
    // At most 20 characters are copied, so the zeroed record keeps its terminator.
    strncpy((char*)record + 4, FakeState.DeviceSerial[i], FakeRecordSerialSize - 1);
  }
  *count = i;
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_SV_OpenDevice
FAKE_EXPORT uint32_t SV_OpenDevice(uint16_t deviceCode, const char* serialText, void** handle) {
  FakeCall* call = FakeLog("SV_OpenDevice", NULL);
  call->Args[0] = deviceCode;
  strncpy(call->Text, serialText, FakeTextSize - 1);
  call->Address = (uint64_t)(uintptr_t)handle;
  return FakeOpen(handle);
}
#endif

#ifndef FAKE_OMIT_SV_CloseDevice
FAKE_EXPORT uint32_t SV_CloseDevice(void** handleAddress) {
  // The handle is logged by value now, because a successful close may null the caller's variable.
  FakeCall* call = FakeLog("SV_CloseDevice", *handleAddress);
  call->Address = (uint64_t)(uintptr_t)handleAddress;
  if (!FakeIsOpen(*handleAddress)) {
    return FakeStatusInvalidHandle;
  }
  FakeForget();
  // FakeState has forgotten the handle either way; the switch only decides whether the caller
  // still sees the old value.
  if (!FakeState.CloseKeepsHandle) {
    *handleAddress = NULL;
  }
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_SV_ReadNotTimeOut
FAKE_EXPORT uint32_t SV_ReadNotTimeOut(void* handle, void* buffer, uint32_t maxBytes,
                                       uint32_t* bytesRead) {
  FakeCall* call = FakeLog("SV_ReadNotTimeOut", handle);
  call->Args[0] = maxBytes;
  call->Args[1] = *bytesRead; /* as the caller preset it */
  call->Address = (uint64_t)(uintptr_t)bytesRead;
  if (!FakeIsOpen(handle)) {
    return FakeStatusInvalidHandle;
  }
  // Comes before the ReadStatus check, so a read scripted to fail still counts towards AtCall and
  // its bytes still arrive, ready for the next read.
  FakeNextStatusCall();
  // On this path *bytesRead keeps the caller's preset and Args[2] stays 0.
  if (FakeState.ReadStatus != FakeStatusOk) {
    return FakeState.ReadStatus;
  }
  /* Only the first *bytesRead bytes of the buffer are written. */
  *bytesRead = FakeTake(buffer, maxBytes) + FakeState.ReadCountExtra;
  call->Args[2] = *bytesRead;
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_SV_Write
FAKE_EXPORT uint32_t SV_Write(void* handle, const void* data, uint32_t count, uint32_t* written) {
  FakeCall* call = FakeLog("SV_Write", handle);
  call->Args[0] = count;
  call->Address = (uint64_t)(uintptr_t)written;
  // A refused write is logged but does not advance WriteCalls.
  if (!FakeIsOpen(handle)) {
    *written = 0;
    return FakeStatusInvalidHandle;
  }
  return FakeAcceptWrite(data, count, written);
}
#endif

#ifndef FAKE_OMIT_SV_Purge
FAKE_EXPORT uint32_t SV_Purge(void* handle, uint32_t flags) {
  FakeCall* call = FakeLog("SV_Purge", handle);
  call->Args[0] = flags;
  // Purging drops nothing: waiting bytes can still be read afterwards.
  return FakeIsOpen(handle) ? FakeStatusOk : FakeStatusInvalidHandle;
}
#endif

#ifndef FAKE_OMIT_SV_SetTimeouts
FAKE_EXPORT uint32_t SV_SetTimeouts(void* handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
  FakeCall* call = FakeLog("SV_SetTimeouts", handle);
  call->Args[0] = readTimeoutMs;
  call->Args[1] = writeTimeoutMs;
  return FakeIsOpen(handle) ? FakeStatusOk : FakeStatusInvalidHandle;
}
#endif
