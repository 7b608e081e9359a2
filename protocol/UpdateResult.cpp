// SPDX-License-Identifier: Apache-2.0
#include "protocol/UpdateResult.h"

#include "messages/Language.h"
#include "protocol/LoaderPacket.h"
#include "protocol/WriteProcess.h"

namespace {

// Picks the catalogue text for an update's end, for the device status and for the log. Both
// functions test for locked, then incompatible, then a protected sector, so the two texts name the
// same cause; other failures get a general text with the code.
bool Locked(std::uint32_t lastResponse) {
  return lastResponse == lrLocked;
}

bool Incompatible(std::int32_t resultCode) {
  return resultCode == TWriteThread::rcNotCompatible;
}

bool SectorProtected(std::int32_t resultCode) {
  return resultCode == TWriteThread::rcSectorProtected;
}

}  // namespace

std::string UpdateStatusText(std::int32_t resultCode, std::uint32_t lastResponse) {
  // Tested before the response, so a success reads as one whatever the device answered last.
  if (resultCode == TWriteThread::rcSuccess) {
    return MessageText(CurrentLanguage, 24);
  }
  if (Locked(lastResponse)) {
    return MessageText(CurrentLanguage, 18);
  }
  if (Incompatible(resultCode)) {
    return MessageText(CurrentLanguage, 19);
  }
  if (SectorProtected(resultCode)) {
    return MessageText(CurrentLanguage, 96);
  }
  return FormatMessage(20, resultCode);
}

// Has no branch for success: rcSuccess would come out as an error line with code 0, so LogLine
// checks Succeeded() first.
std::string UpdateFailureLogText(std::int32_t resultCode, std::uint32_t lastResponse,
                                 std::int32_t elapsedMs) {
  if (Locked(lastResponse)) {
    return MessageText(CurrentLanguage, 21);
  }
  if (Incompatible(resultCode)) {
    return MessageText(CurrentLanguage, 22);
  }
  if (SectorProtected(resultCode)) {
    return FormatMessage(97, elapsedMs, lastResponse);
  }
  return FormatMessage(23, elapsedMs, resultCode, lastResponse);
}
