// SPDX-License-Identifier: Apache-2.0
#include "protocol/UpdateOutcome.h"

#include "protocol/UpdateResult.h"
#include "protocol/WriteProcess.h"

// Turns a finished write thread into a plain value that can be shown and logged without the
// thread. OutcomeOf copies the codes and counts, works out which cause to name and builds the
// shown text, while LogLine builds its text later from the stored codes.
bool TUpdateOutcome::Succeeded() const {
  return ResultCode == TWriteThread::rcSuccess;
}

std::string TUpdateOutcome::LogLine() const {
  if (StoppedByClose) {
    // The log says why it ends here rather than stopping at the last part.
    return MessageText(CurrentLanguage, 75);
  }
  if (!Succeeded()) {
    return UpdateFailureLogText(ResultCode, LastResponse, ElapsedMs);
  }
  return FormatMessage(25, ElapsedMs);
}

TUpdateOutcome OutcomeOf(const TWriteThread& thread, bool deviceMissing) {
  TUpdateOutcome outcome;
  outcome.ResultCode = thread.ResultCode;
  outcome.LastResponse = thread.LastResponse;
  outcome.ElapsedMs = thread.ElapsedMs;
  outcome.StoppedByClose = thread.StoppedByClose();
  // Relies on ResultCode and StoppedByClose being set above. Closing wins over unplugging, and a
  // device that goes missing after a success does not turn it into a failure.
  outcome.StoppedByUnplug =
      !outcome.StoppedByClose && !outcome.Succeeded() && (thread.DeviceLost() || deviceMissing);
  outcome.SectorsWritten = thread.SectorsWritten;
  outcome.SectorsSkipped = thread.SectorsSkipped;
  outcome.SectorsProtected = thread.SectorsProtected;
  // A failed run may have loaded an image too, but the device does not hold it.
  if (outcome.Succeeded()) {
    outcome.WrittenVersion = thread.LoadedImage().FormatVersion();
  }
  if (outcome.StoppedByClose) {
    outcome.Message = MessageText(CurrentLanguage, 75);
  } else if (outcome.StoppedByUnplug) {
    outcome.Message =
        FormatMessage(MsgFailedByUnplug, UpdateStatusText(thread.ResultCode, thread.LastResponse));
  } else {
    outcome.Message = UpdateStatusText(thread.ResultCode, thread.LastResponse);
  }
  return outcome;
}
