// SPDX-License-Identifier: Apache-2.0
// The one byte channel to a device, whichever link serves it (one of the two
// driver libraries, or the kernel's serial driver):
// open, close, write and read with a time-out. It keeps no state of its own
// and takes no lock; each entry is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "link/DevEntry.h"

// Opens the device by the "%d" text of entry.SerialNumber and sets its
// time-outs. True when the handle of the entry's kind is set. The caller opens
// only closed entries.
bool DeviceOpen(TDevEntry& entry);

// Why this thread's latest DeviceOpen of `entry` was refused, as a log line, where the
// link can tell more than that it failed (a serial node that belongs to
// another device now); empty otherwise.
std::string DeviceOpenRefusal(const TDevEntry& entry);

// Closes the device if it is open; the handle of the entry's kind is null
// afterwards.
void DeviceClose(TDevEntry& entry);

// Sends `count` bytes in chunks of at most 64 with a 1 ms pause between
// chunks. True when the driver accepted all of them; stops at the first failed
// or short chunk without retrying. A count of 0 is true and calls no driver.
bool DeviceWrite(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count);

// One driver write. True when the driver reported success; `written` then
// holds the driver's count, which may be short.
bool DeviceWriteChunk(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& written);

// Reads what the device has sent, at most maxBytes, into the start of
// `buffer` (at least maxBytes long). Returns the byte count, 0 on time-out or
// failure. A reply may come back cut short; bytes beyond maxBytes stay queued.
//  - FTDI: zeroes the first maxBytes bytes, polls every 1 ms for up to
//    timeoutMs, and once a byte is seen keeps polling until maxBytes are
//    there or nothing more has come for longer than the chip's latency timer
//    plus a margin (ReplyGathering.h), within the time-out; then reads once.
//  - Kernel serial: as FTDI, by the latency timer read back at open, but
//    waits on the node instead of polling; a hang-up returns 0 at once.
//  - NXUSB: one library call that waits by the time-outs set at open;
//    timeoutMs is not used and the buffer beyond the count is left as it was.
std::int32_t DeviceRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                        std::uint32_t timeoutMs);

// Takes in and drops whatever the device still sends (the rest of a reply
// that came cut short or late), until the line has been quiet as long as a
// read waits for a further piece; bounded, also for a device that never
// falls silent. Called before a retry so that it is never out of step.
void DeviceDiscardQueued(TDevEntry& entry);
