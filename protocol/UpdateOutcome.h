// SPDX-License-Identifier: Apache-2.0
// What an ended update came to, read once from its finished write thread:
// what both front ends show and log, and what the history records.
#pragma once

#include <cstdint>
#include <string>

#include "messages/Language.h"

class TWriteThread;

struct TUpdateOutcome {
  std::int32_t ResultCode = 0;
  std::uint32_t LastResponse = 0;
  std::int32_t ElapsedMs = 0;
  bool StoppedByClose = false;
  // It failed because the device went away.
  bool StoppedByUnplug = false;
  std::int32_t SectorsWritten = 0;
  std::int32_t SectorsSkipped = 0;
  std::int32_t SectorsProtected = 0;
  // The version the device holds now: the image written, after a success only.
  std::string WrittenVersion;
  // What the user is shown as the update's end, in CurrentLanguage: the
  // status text (with the cause when the device went away), or that the
  // program's closing stopped it.
  std::string Message;

  bool Succeeded() const;
  // The event log's line for the end, and its tone.
  std::string LogLine() const;
  LogTone LogLineTone() const { return Succeeded() ? ltNormal : ltError; }
};

// The catalogue message that adds to a failure's status text that the device
// went away.
inline constexpr int MsgFailedByUnplug = 107;

// On the main thread, once the thread has ended. `deviceMissing`: the scan
// has seen the device gone (its entry's Missing mark).
TUpdateOutcome OutcomeOf(const TWriteThread& thread, bool deviceMissing = false);
