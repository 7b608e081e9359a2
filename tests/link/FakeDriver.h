// SPDX-License-Identifier: Apache-2.0
// Test-side access to the recording fake driver libraries: their control
// blocks and call logs, and a record of the channel's pauses in the same log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/link/fake/FakeDriverControl.h"

class QLibrary;

// The control block of the fake loaded as `module`; null when the module is
// not one of the fakes.
FakeDriverControl* FakeControlOf(QLibrary* module);

// The file the module behind `control` was loaded from.
std::string FakeModulePath(const FakeDriverControl* control);

// Makes every SleepMs of the channel appear as a "Sleep" record (Args[0] the
// milliseconds) in `control`'s log, in order with the calls; null stops it.
void RecordSleepsIn(FakeDriverControl* control);

// Names of the recorded calls in order.
std::vector<std::string> CallNames(const FakeDriverControl& control);

// The recorded calls of one name, in order.
std::vector<const FakeCall*> CallsNamed(const FakeDriverControl& control, const std::string& name);

void ClearLog(FakeDriverControl& control);

// Queues bytes that the device has already sent.
void QueueIncoming(FakeDriverControl& control, const std::vector<std::uint8_t>& bytes);
