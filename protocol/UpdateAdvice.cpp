// SPDX-License-Identifier: Apache-2.0
#include "protocol/UpdateAdvice.h"

#include <array>
#include <utility>

#include "messages/Language.h"
#include "protocol/LoaderPacket.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"

namespace {

// Result codes whose end is told by the code alone.
constexpr std::array<std::pair<std::int32_t, TUpdateEnd>, 4> EndByResultCode{{
    {TWriteThread::rcNotCompatible, TUpdateEnd::Incompatible},
    {TWriteThread::rcSectorProtected, TUpdateEnd::SectorProtected},
    {TWriteThread::rcImageNotLoaded, TUpdateEnd::NoImage},
    {TWriteThread::rcOpenFailed, TUpdateEnd::OpenFailed},
}};

// Succeeded and Other have no row here, so AdviceMessage falls through to 0 for them. The row
// count is part of the type and must change with the rows.
constexpr std::array<std::pair<TUpdateEnd, int>, 9> MessageByEnd{{
    {TUpdateEnd::NoAnswer, MsgAdviceNoAnswer},
    {TUpdateEnd::Refused, MsgAdviceRefused},
    {TUpdateEnd::Locked, MsgAdviceLocked},
    {TUpdateEnd::Incompatible, MsgAdviceIncompatible},
    {TUpdateEnd::SectorProtected, MsgAdviceSectorProtected},
    {TUpdateEnd::Unplugged, MsgAdviceUnplugged},
    {TUpdateEnd::StoppedByClose, MsgAdviceStoppedByClose},
    {TUpdateEnd::NoImage, MsgAdviceNoImage},
    {TUpdateEnd::OpenFailed, MsgAdviceOpenFailed},
}};

bool SectorExchangeFailed(std::int32_t resultCode) {
  return resultCode == TWriteThread::rcEraseFailed || resultCode == TWriteThread::rcWriteFailed;
}

}  // namespace

// The first test that matches decides. With rcSectorProtected and a last response of lrLocked, for
// example, the end is Locked, because the result codes are looked up later.
TUpdateEnd UpdateEndOf(const TUpdateOutcome& outcome) {
  if (outcome.StoppedByClose) {
    return TUpdateEnd::StoppedByClose;
  }
  if (outcome.Succeeded()) {
    return TUpdateEnd::Succeeded;
  }
  if (outcome.StoppedByUnplug) {
    return TUpdateEnd::Unplugged;
  }
  if (outcome.LastResponse == lrLocked) {
    return TUpdateEnd::Locked;
  }
  for (const auto& [code, end] : EndByResultCode) {
    if (outcome.ResultCode == code) {
      return end;
    }
  }
  // These two codes do not tell silence from a refusal, so the last response decides.
  // rcWriteFailed with a last response of 0 gives NoAnswer; with a code other than 0, lrDone or
  // lrLocked it gives Refused.
  if (SectorExchangeFailed(outcome.ResultCode)) {
    // The last code recorded is the last reply that passed the checks: none
    // at all, or an accepted one before the silence, means no answer came.
    const bool answered = outcome.LastResponse != 0 && outcome.LastResponse != lrDone;
    return answered ? TUpdateEnd::Refused : TUpdateEnd::NoAnswer;
  }
  // Codes without a row, such as rcNoDataToWrite or rcRaised, end here unless an earlier test took
  // them.
  return TUpdateEnd::Other;
}

int AdviceMessage(TUpdateEnd end) {
  for (const auto& [listed, message] : MessageByEnd) {
    if (listed == end) {
      return message;
    }
  }
  return 0;
}

std::string UpdateAdvice(const TUpdateOutcome& outcome) {
  // A message of 0 means no advice, so it becomes an empty string without a catalogue lookup.
  const int message = AdviceMessage(UpdateEndOf(outcome));
  return message == 0 ? std::string() : std::string(MessageText(CurrentLanguage, message));
}
