// SPDX-License-Identifier: Apache-2.0
// What to do after an update that did not succeed: the likely cause and the
// next step, for the common ways an update ends. It stands beside the status
// and log texts, which say what happened; this says what to try.
#pragma once

#include <cstdint>
#include <string>

struct TUpdateOutcome;

// The ways an update ends that the user can act on differently.
enum class TUpdateEnd : std::uint8_t {
  Succeeded,
  NoAnswer,         // a sector exchange got no reply
  Refused,          // the device answered a sector exchange with a refusal
  Locked,           // the device's settings keep it from being written
  Incompatible,     // the image is not made for the device
  SectorProtected,  // a sector the image needs is protected
  Unplugged,        // the device went away during the update
  StoppedByClose,   // the program was closed during the update
  NoImage,          // no image could be read for the update
  OpenFailed,       // the device could not be opened
  Other,            // nothing more to say than the status does
};

// Catalogue messages of the advice, one per end that has one.
inline constexpr int MsgAdviceNoAnswer = 168;
inline constexpr int MsgAdviceRefused = 169;
inline constexpr int MsgAdviceLocked = 170;
inline constexpr int MsgAdviceIncompatible = 171;
inline constexpr int MsgAdviceSectorProtected = 172;
inline constexpr int MsgAdviceUnplugged = 173;
inline constexpr int MsgAdviceStoppedByClose = 174;
inline constexpr int MsgAdviceNoImage = 175;
inline constexpr int MsgAdviceOpenFailed = 176;

// How the update ended, from its outcome alone. Going away and closing come
// before the result code, since they are what cut the exchange short; a
// locked device before incompatibility, as the status text has it.
TUpdateEnd UpdateEndOf(const TUpdateOutcome& outcome);

// The advice message of an end; 0 for an end that has none.
int AdviceMessage(TUpdateEnd end);

// The advice for the outcome in CurrentLanguage; empty when there is none.
std::string UpdateAdvice(const TUpdateOutcome& outcome);
