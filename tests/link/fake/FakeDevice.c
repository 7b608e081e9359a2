// SPDX-License-Identifier: Apache-2.0
#include "FakeDevice.h"

#include <string.h>

// Plays one device for a fake driver library, keeping script, state and log in this single block.
// Opening stores a handle that later calls are checked against. Status calls make scripted bytes
// ready, and takes consume them from the front.
FakeDriverControl FakeState;

FAKE_EXPORT FakeDriverControl* FakeControl(void) {
  return &FakeState;
}

FakeCall* FakeLog(const char* name, void* handle) {
  FakeCall* call = FakeRecord(&FakeState, name);
  call->Handle = (uint64_t)(uintptr_t)handle;
  return call;
}

uint32_t FakeOpen(void** handle) {
  // With OpenLeavesHandleNull set and OpenStatus zero, the open reports success yet leaves *handle
  // untouched.
  if (FakeState.OpenStatus != FakeStatusOk || FakeState.OpenLeavesHandleNull) {
    return FakeState.OpenStatus;
  }
  FakeState.OpenCount++;
  // The third open gives 0x5EED0003, so a handle from an earlier open no longer passes FakeIsOpen.
  FakeState.OpenHandle = 0x5EED0000u + FakeState.OpenCount;
  *handle = (void*)(uintptr_t)FakeState.OpenHandle;
  return FakeStatusOk;
}

int FakeIsOpen(void* handle) {
  return handle != NULL && FakeState.OpenHandle == (uint64_t)(uintptr_t)handle;
}

void FakeForget(void) {
  FakeState.OpenHandle = 0;
}

void FakeNextStatusCall(void) {
  uint32_t i;
  FakeState.StatusCalls++;
  for (i = 0; i < FakeState.ArrivalCount && i < FakeMaxArrivals; ++i) {
    if (FakeState.Arrivals[i].AtCall == FakeState.StatusCalls) {
      FakeState.ReadyCount += FakeState.Arrivals[i].Count;
    }
  }
  // Arrivals may promise more than the script holds: 10 announced with 4 in Incoming makes 4
  // ready.
  if (FakeState.ReadyCount > FakeState.IncomingCount) {
    FakeState.ReadyCount = FakeState.IncomingCount;
  }
}

uint32_t FakeWaiting(void) {
  return FakeState.ReadyCount > FakeState.ConsumedCount
             ? FakeState.ReadyCount - FakeState.ConsumedCount
             : 0;
}

uint32_t FakeTake(void* buffer, uint32_t count) {
  uint32_t taken = FakeWaiting();
  if (taken > count) {
    taken = count;
  }
  memcpy(buffer, FakeState.Incoming + FakeState.ConsumedCount, taken);
  FakeState.ConsumedCount += taken;
  return taken;
}

uint32_t FakeAcceptWrite(const void* data, uint32_t count, uint32_t* written) {
  uint32_t accepted = count;
  uint32_t status = FakeStatusOk;
  FakeState.WriteCalls++;
  // WriteCalls is already at least 1 here, so a FailWriteCall of 0 matches no call.
  if (FakeState.FailWriteCall == FakeState.WriteCalls) {
    status = FakeState.FailWriteStatus;
    accepted = FakeState.FailWriteWritten < count ? FakeState.FailWriteWritten : count;
  }
  if (FakeState.WrittenCount + accepted <= FakeStreamSize) {
    memcpy(FakeState.Written + FakeState.WrittenCount, data, accepted);
    FakeState.WrittenCount += accepted;
  }
  *written = accepted;
  return status;
}
