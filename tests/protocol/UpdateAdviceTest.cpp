// SPDX-License-Identifier: Apache-2.0
// What the user is told to do after an update: the end an outcome comes to,
// and the advice text that goes with it in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messages/Language.h"
#include "protocol/LoaderPacket.h"
#include "protocol/UpdateAdvice.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"

namespace {

struct TAdviceCase {
  const char* Name;
  std::int32_t ResultCode;
  std::uint32_t LastResponse;
  bool StoppedByClose;
  bool StoppedByUnplug;
  TUpdateEnd End;
  int Message;  // 0: no advice
};

void PrintTo(const TAdviceCase& c, std::ostream* out) {
  *out << c.Name;
}

class UpdateAdvice : public testing::TestWithParam<TAdviceCase> {};

TEST_P(UpdateAdvice, FollowsTheOutcome) {
  const TAdviceCase& c = GetParam();
  TUpdateOutcome outcome;
  outcome.ResultCode = c.ResultCode;
  outcome.LastResponse = c.LastResponse;
  outcome.StoppedByClose = c.StoppedByClose;
  outcome.StoppedByUnplug = c.StoppedByUnplug;
  EXPECT_EQ(UpdateEndOf(outcome), c.End);
  EXPECT_EQ(AdviceMessage(UpdateEndOf(outcome)), c.Message);
  const int saved = CurrentLanguage;
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    CurrentLanguage = language;
    EXPECT_EQ(::UpdateAdvice(outcome),
              c.Message == 0 ? std::string() : std::string(MessageText(language, c.Message)));
  }
  CurrentLanguage = saved;
}

constexpr std::int32_t rcSuccess = TWriteThread::rcSuccess;
constexpr std::int32_t rcErase = TWriteThread::rcEraseFailed;
constexpr std::int32_t rcWrite = TWriteThread::rcWriteFailed;
constexpr std::int32_t rcNotCompatible = TWriteThread::rcNotCompatible;
constexpr std::int32_t rcStopped = TWriteThread::rcStopped;

INSTANTIATE_TEST_SUITE_P(
    Ends, UpdateAdvice,
    testing::Values(
        TAdviceCase{"Success", rcSuccess, lrDone, false, false, TUpdateEnd::Succeeded, 0},
        // No reply passed the checks at all, or the last one that did was an
        // accepted exchange: the device went silent.
        TAdviceCase{"EraseWithoutAnyReply", rcErase, 0, false, false, TUpdateEnd::NoAnswer,
                    MsgAdviceNoAnswer},
        TAdviceCase{"WriteSilentAfterAcceptedParts", rcWrite, lrDone, false, false,
                    TUpdateEnd::NoAnswer, MsgAdviceNoAnswer},
        TAdviceCase{"WriteRefused", rcWrite, 0x81, false, false, TUpdateEnd::Refused,
                    MsgAdviceRefused},
        TAdviceCase{"EraseRefused", rcErase, 131, false, false, TUpdateEnd::Refused,
                    MsgAdviceRefused},
        // As on the status line: a locked device before incompatibility.
        TAdviceCase{"Locked", rcErase, lrLocked, false, false, TUpdateEnd::Locked, MsgAdviceLocked},
        TAdviceCase{"LockedAndIncompatible", rcNotCompatible, lrLocked, false, false,
                    TUpdateEnd::Locked, MsgAdviceLocked},
        TAdviceCase{"Incompatible", rcNotCompatible, lrDone, false, false, TUpdateEnd::Incompatible,
                    MsgAdviceIncompatible},
        TAdviceCase{"SectorProtected", TWriteThread::rcSectorProtected, lrProtected, false, false,
                    TUpdateEnd::SectorProtected, MsgAdviceSectorProtected},
        TAdviceCase{"NoImage", TWriteThread::rcImageNotLoaded, 0, false, false, TUpdateEnd::NoImage,
                    MsgAdviceNoImage},
        TAdviceCase{"OpenFailed", TWriteThread::rcOpenFailed, 0, false, false,
                    TUpdateEnd::OpenFailed, MsgAdviceOpenFailed},
        // Going away and closing cut the exchange short: they are the cause,
        // whatever code the cut left.
        TAdviceCase{"UnpluggedMidWrite", rcWrite, lrDone, false, true, TUpdateEnd::Unplugged,
                    MsgAdviceUnplugged},
        TAdviceCase{"UnpluggedStopped", rcStopped, 0, false, true, TUpdateEnd::Unplugged,
                    MsgAdviceUnplugged},
        TAdviceCase{"UnpluggedWhileLocked", rcErase, lrLocked, false, true, TUpdateEnd::Unplugged,
                    MsgAdviceUnplugged},
        TAdviceCase{"ClosedMidWrite", rcWrite, lrDone, true, false, TUpdateEnd::StoppedByClose,
                    MsgAdviceStoppedByClose},
        TAdviceCase{"ClosedStopped", rcStopped, 0, true, false, TUpdateEnd::StoppedByClose,
                    MsgAdviceStoppedByClose},
        // Nothing more to say than the status line does.
        TAdviceCase{"NoSectorTable", TWriteThread::rcNoSectorTable, 0, false, false,
                    TUpdateEnd::Other, 0},
        TAdviceCase{"BlockOutsideFlash", TWriteThread::rcBlockOutsideFlash, 0, false, false,
                    TUpdateEnd::Other, 0},
        TAdviceCase{"Raised", TWriteThread::rcRaised, 0, false, false, TUpdateEnd::Other, 0},
        TAdviceCase{"StoppedForNoKnownReason", rcStopped, 0, false, false, TUpdateEnd::Other, 0}),
    [](const testing::TestParamInfo<TAdviceCase>& info) { return info.param.Name; });

TEST(UpdateAdviceTexts, EachEndHasItsOwnTextBesideTheStatusTexts) {
  // The specified status and log texts stay; the advice is a text of its own.
  const std::set<int> statusTexts = {18, 19, 20, 21, 22, 23, 24, 96, 97, 107};
  for (const int language : {LanguageRussian, LanguageEnglish}) {
    std::set<std::string> seen;
    for (int end = 0; end <= static_cast<int>(TUpdateEnd::Other); ++end) {
      const int message = AdviceMessage(static_cast<TUpdateEnd>(end));
      if (message == 0) {
        continue;
      }
      EXPECT_EQ(statusTexts.count(message), 0u) << message;
      const std::string text = MessageText(language, message);
      EXPECT_GT(text.size(), 40u) << message;
      EXPECT_TRUE(seen.insert(text).second) << "shared by two ends: " << text;
    }
    EXPECT_EQ(seen.size(), 9u) << "language " << language;
  }
}

}  // namespace
