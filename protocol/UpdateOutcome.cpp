#include "protocol/UpdateOutcome.h"

#include "protocol/UpdateResult.h"
#include "protocol/WriteProcess.h"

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

TUpdateOutcome OutcomeOf(const TWriteThread& thread) {
  TUpdateOutcome outcome;
  outcome.ResultCode = thread.ResultCode;
  outcome.LastResponse = thread.LastResponse;
  outcome.ElapsedMs = thread.ElapsedMs;
  outcome.StoppedByClose = thread.StoppedByClose();
  outcome.SectorsWritten = thread.SectorsWritten;
  outcome.SectorsSkipped = thread.SectorsSkipped;
  outcome.SectorsProtected = thread.SectorsProtected;
  if (outcome.Succeeded()) {
    outcome.WrittenVersion = thread.LoadedImage().FormatVersion();
  }
  outcome.Message = outcome.StoppedByClose
                        ? std::string(MessageText(CurrentLanguage, 75))
                        : UpdateStatusText(thread.ResultCode, thread.LastResponse);
  return outcome;
}
