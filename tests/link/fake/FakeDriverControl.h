// SPDX-License-Identifier: Apache-2.0
/* Script and call log shared by the recording fake driver libraries and the
   tests that drive them. The test reaches a loaded fake's control block
   through its exported FakeControl(); all zero is one healthy device. */
#ifndef NXFW_TESTS_LINK_FAKE_DRIVER_CONTROL_H
#define NXFW_TESTS_LINK_FAKE_DRIVER_CONTROL_H

#include <stdint.h>
#include <string.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FakeMaxCalls = 8192,
  FakeNameSize = 32,
  FakeTextSize = 32,
  FakeStreamSize = 8192,
  FakeMaxArrivals = 16,
  FakeMaxDevices = 8
};

/* One recorded call, or a note the test adds (e.g. each pause of the caller). */
typedef struct FakeCall {
  char Name[FakeNameSize];
  uint64_t TimeNs;         /* CLOCK_MONOTONIC, the clock of std::chrono::steady_clock */
  uint64_t Handle;         /* the handle argument, where the call takes one */
  uint64_t Address;        /* the address argument that matters: where a handle or count goes */
  uint32_t Args[4];        /* the numeric arguments in order */
  char Text[FakeTextSize]; /* a text argument */
} FakeCall;

/* Makes Count more of the device's bytes readable at the start of the
   receive-status call (FT_GetStatus, SV_ReadNotTimeOut) numbered AtCall,
   counting from 1. */
typedef struct FakeArrival {
  uint32_t AtCall;
  uint32_t Count;
} FakeArrival;

typedef struct FakeDriverControl {
  /* Script */
  uint32_t OpenStatus;           /* returned by the open call */
  uint32_t OpenLeavesHandleNull; /* open answers OpenStatus but hands out no handle */
  uint32_t CloseKeepsHandle;     /* SV_CloseDevice leaves *handleAddress as it was */
  uint32_t FailWriteCall;        /* write call (from 1) answered with the two below; 0 none */
  uint32_t FailWriteStatus;
  uint32_t FailWriteWritten;
  uint32_t ReadStatus;     /* non-zero: reads fail and take nothing */
  uint32_t ReadCountExtra; /* added to the count a read reports, as a faulty driver might */
  uint32_t ListStatus;     /* status of the list calls */
  uint32_t DeviceCount;
  char DeviceSerial[FakeMaxDevices][FakeTextSize];
  uint16_t DeviceCode[FakeMaxDevices];

  /* The device's byte stream towards the host */
  uint8_t Incoming[FakeStreamSize];
  uint32_t IncomingCount;
  uint32_t ReadyCount; /* how many of Incoming have arrived so far */
  FakeArrival Arrivals[FakeMaxArrivals];
  uint32_t ArrivalCount;

  /* State */
  uint64_t OpenHandle; /* the handle handed out by the last open; 0 when closed */
  uint32_t OpenCount;
  uint32_t ConsumedCount; /* bytes of Incoming taken by reads */
  uint32_t StatusCalls;
  uint32_t WriteCalls;
  uint8_t Written[FakeStreamSize]; /* every byte accepted, in order */
  uint32_t WrittenCount;

  /* Log */
  FakeCall Calls[FakeMaxCalls];
  uint32_t CallCount;
  uint32_t CallsDropped;
} FakeDriverControl;

static inline uint64_t FakeNowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

/* Appends a record stamped now; the caller fills in the arguments. */
static inline FakeCall* FakeRecord(FakeDriverControl* control, const char* name) {
  static FakeCall overflow;
  FakeCall* call;
  if (control->CallCount >= FakeMaxCalls) {
    control->CallsDropped++;
    memset(&overflow, 0, sizeof overflow);
    return &overflow;
  }
  call = &control->Calls[control->CallCount++];
  memset(call, 0, sizeof *call);
  strncpy(call->Name, name, FakeNameSize - 1);
  call->TimeNs = FakeNowNs();
  return call;
}

#ifdef __cplusplus
}
#endif

#endif
