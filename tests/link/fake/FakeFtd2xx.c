// SPDX-License-Identifier: Apache-2.0
/* Recording fake of the FTDI D2XX library: every entry point logs its
   arguments and answers from the script in FakeState. A variant built with
   FAKE_OMIT_<name> lacks that entry point. */
#include <stdint.h>
#include <string.h>

#include "FakeDevice.h"

/* The library's device-info node, natural layout. */
typedef struct FakeFtNode {
  // The four numbers fill 16 bytes, which puts the serial at offset 16, the description at 32 and
  // the handle at 96. With 8-byte pointers that needs no padding and makes 104 bytes.
  uint32_t Flags;
  uint32_t Type;
  uint32_t ID;
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  void* ftHandle;
} FakeFtNode;

#ifndef FAKE_OMIT_FT_CreateDeviceInfoList
FAKE_EXPORT uint32_t FT_CreateDeviceInfoList(uint32_t* numDevices) {
  FakeCall* call = FakeLog("FT_CreateDeviceInfoList", NULL);
  call->Address = (uint64_t)(uintptr_t)numDevices;
  // On failure the caller's count stays as it was.
  if (FakeState.ListStatus == FakeStatusOk) {
    *numDevices = FakeState.DeviceCount;
  }
  return FakeState.ListStatus;
}
#endif

#ifndef FAKE_OMIT_FT_GetDeviceInfoList
FAKE_EXPORT uint32_t FT_GetDeviceInfoList(FakeFtNode* list, uint32_t* numDevices) {
  uint32_t i;
  uint32_t count;
  FakeCall* call = FakeLog("FT_GetDeviceInfoList", NULL);
  call->Address = (uint64_t)(uintptr_t)numDevices;
  // Logged on entry, because the same variable later carries the number of nodes filled.
  call->Args[0] = *numDevices;
  if (FakeState.ListStatus != FakeStatusOk) {
    return FakeState.ListStatus;
  }
  // The caller's count is the capacity of its list: 3 devices with room for 2 fill 2 nodes. The
  // loop's second limit keeps the index inside the script's arrays.
  count = FakeState.DeviceCount < *numDevices ? FakeState.DeviceCount : *numDevices;
  for (i = 0; i < count && i < FakeMaxDevices; ++i) {
    memset(&list[i], 0, sizeof list[i]);
    // The node was just zeroed, so copying at most 15 characters leaves it terminated.
    strncpy(list[i].SerialNumber, FakeState.DeviceSerial[i], sizeof list[i].SerialNumber - 1);
    strcpy(list[i].Description, "Navrix");
  }
  *numDevices = i;
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_FT_OpenEx
FAKE_EXPORT uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
  FakeCall* call = FakeLog("FT_OpenEx", NULL);
  // FakeRecord hands out a zeroed record, so the shortened copy stays terminated.
  strncpy(call->Text, (const char*)arg, FakeTextSize - 1);
  call->Args[0] = flags;
  call->Address = (uint64_t)(uintptr_t)handle;
  return FakeOpen(handle);
}
#endif

#ifndef FAKE_OMIT_FT_SetTimeouts
FAKE_EXPORT uint32_t FT_SetTimeouts(void* handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
  FakeCall* call = FakeLog("FT_SetTimeouts", handle);
  call->Args[0] = readTimeoutMs;
  call->Args[1] = writeTimeoutMs;
  // The timeouts are only logged; they change nothing in how reads and writes answer.
  return FakeIsOpen(handle) ? FakeStatusOk : FakeStatusInvalidHandle;
}
#endif

#ifndef FAKE_OMIT_FT_Write
FAKE_EXPORT uint32_t FT_Write(void* handle, void* buffer, uint32_t bytesToWrite,
                              uint32_t* bytesWritten) {
  FakeCall* call = FakeLog("FT_Write", handle);
  call->Args[0] = bytesToWrite;
  call->Address = (uint64_t)(uintptr_t)bytesWritten;
  // Checked before FakeAcceptWrite, so a write on a closed handle does not advance the count that
  // FailWriteCall refers to.
  if (!FakeIsOpen(handle)) {
    *bytesWritten = 0;
    return FakeStatusInvalidHandle;
  }
  return FakeAcceptWrite(buffer, bytesToWrite, bytesWritten);
}
#endif

#ifndef FAKE_OMIT_FT_GetStatus
FAKE_EXPORT uint32_t FT_GetStatus(void* handle, uint32_t* rxBytes, uint32_t* txBytes,
                                  uint32_t* eventStatus) {
  FakeCall* call = FakeLog("FT_GetStatus", handle);
  if (!FakeIsOpen(handle)) {
    return FakeStatusInvalidHandle;
  }
  // Must precede FakeWaiting, so that bytes scripted for this very call are already in the answer.
  FakeNextStatusCall();
  *rxBytes = FakeWaiting();
  *txBytes = 0;
  *eventStatus = 0;
  call->Args[0] = *rxBytes;
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_FT_Read
FAKE_EXPORT uint32_t FT_Read(void* handle, void* buffer, uint32_t bytesToRead,
                             uint32_t* bytesRead) {
  FakeCall* call = FakeLog("FT_Read", handle);
  call->Args[0] = bytesToRead;
  call->Address = (uint64_t)(uintptr_t)bytesRead;
  *bytesRead = 0;
  if (!FakeIsOpen(handle)) {
    return FakeStatusInvalidHandle;
  }
  // Returns before FakeTake, so the waiting bytes stay for a later read.
  if (FakeState.ReadStatus != FakeStatusOk) {
    return FakeState.ReadStatus;
  }
  /* Never waits: at most what is queued. */
  *bytesRead = FakeTake(buffer, bytesToRead) + FakeState.ReadCountExtra;
  // Logs the reported count, which may exceed the bytes moved: 3 taken with a ReadCountExtra of 2
  // gives 5. No arrivals are triggered here, so new bytes need another FT_GetStatus.
  call->Args[1] = *bytesRead;
  return FakeStatusOk;
}
#endif

#ifndef FAKE_OMIT_FT_ResetDevice
FAKE_EXPORT uint32_t FT_ResetDevice(void* handle) {
  // A reset is only logged: the handle stays open and waiting bytes stay queued.
  FakeLog("FT_ResetDevice", handle);
  return FakeIsOpen(handle) ? FakeStatusOk : FakeStatusInvalidHandle;
}
#endif

#ifndef FAKE_OMIT_FT_Close
FAKE_EXPORT uint32_t FT_Close(void* handle) {
  FakeLog("FT_Close", handle);
  // A second close of the same handle lands here, since FakeForget cleared it.
  if (!FakeIsOpen(handle)) {
    return FakeStatusInvalidHandle;
  }
  FakeForget();
  return FakeStatusOk;
}
#endif
