// SPDX-License-Identifier: Apache-2.0
// What a device's tile in the overview says: the state of the device and of
// its latest update, as a word of the catalogue, and whether the tile shows
// the update's percentage beside it.
#pragma once

#include <array>
#include <cstdint>

enum class TTileState : std::uint8_t {
  Waiting,       // in its bootloader, ready to be updated
  Replug,        // sent to its bootloader: it must be plugged in again
  FirmwareMode,  // runs its firmware and cannot be updated as it is
  Updating,
  Succeeded,
  Failed,
};

inline constexpr int MsgTileWaiting = 177;
inline constexpr int MsgTileUpdating = 178;
inline constexpr int MsgTileSucceeded = 179;
inline constexpr int MsgTileFailed = 180;
// Beside the caption of a device that went away.
inline constexpr int MsgTileUnplugged = 181;
inline constexpr int MsgTileReplug = 182;
inline constexpr int MsgTileFirmwareMode = 183;
inline constexpr int MsgClearFinished = 184;
inline constexpr int MsgClearFinishedHint = 185;

inline constexpr std::array<TTileState, 6> AllTileStates{
    TTileState::Waiting,  TTileState::Replug,    TTileState::FirmwareMode,
    TTileState::Updating, TTileState::Succeeded, TTileState::Failed};

// The catalogue message of the state's word.
int TileStateMessage(TTileState state);
// The percentage shows while an update runs and where a failed one stopped.
bool TileShowsPercent(TTileState state);
// The tile of a device that went away in this state stays, greyed: it holds
// the result of an update, or the device is to come back (replugged).
bool TileStaysWhenGone(TTileState state);
