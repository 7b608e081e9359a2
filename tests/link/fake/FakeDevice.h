// SPDX-License-Identifier: Apache-2.0
/* The one simulated device behind a recording fake library: its handle, its
   byte streams and the scripted answers. Internal to each fake library. */
#ifndef NXFW_TESTS_LINK_FAKE_DEVICE_H
#define NXFW_TESTS_LINK_FAKE_DEVICE_H

#include <stdint.h>

#include "FakeDriverControl.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

enum {
  FakeStatusOk = 0,
  FakeStatusInvalidHandle = 1,
  FakeStatusDeviceNotFound = 2,
  FakeStatusIoError = 4
};

extern FakeDriverControl FakeState;

/* Starts a record of `name` with the handle argument. */
FakeCall* FakeLog(const char* name, void* handle);

/* Hands out a new handle unless the script refuses; returns the status. */
uint32_t FakeOpen(void** handle);
int FakeIsOpen(void* handle);
void FakeForget(void);

/* Counts one receive-status call and lets the scripted bytes arrive. */
void FakeNextStatusCall(void);
uint32_t FakeWaiting(void);
/* Moves up to `count` waiting bytes into `buffer`; returns how many. */
uint32_t FakeTake(void* buffer, uint32_t count);

/* One write as scripted; returns the status and sets *written. */
uint32_t FakeAcceptWrite(const void* data, uint32_t count, uint32_t* written);

#endif
