// SPDX-License-Identifier: Apache-2.0
#include "devices/TileState.h"

#include <utility>

namespace {

// Each word is paired with its state, so the order here need not follow the enum. A new state
// needs its own pair and a larger array size.
constexpr std::array<std::pair<TTileState, int>, 6> WordOfState{{
    {TTileState::Waiting, MsgTileWaiting},
    {TTileState::Replug, MsgTileReplug},
    {TTileState::FirmwareMode, MsgTileFirmwareMode},
    {TTileState::Updating, MsgTileUpdating},
    {TTileState::Succeeded, MsgTileSucceeded},
    {TTileState::Failed, MsgTileFailed},
}};

}  // namespace

int TileStateMessage(TTileState state) {
  for (const auto& [listed, message] : WordOfState) {
    if (listed == state) {
      return message;
    }
  }
  // Reached just for a state the table doesn't list.
  return MsgTileWaiting;
}

bool TileShowsPercent(TTileState state) {
  return state == TTileState::Updating || state == TTileState::Failed;
}

bool TileStaysWhenGone(TTileState state) {
  // In the other states the tile holds no result and awaits no replugging.
  return state == TTileState::Succeeded || state == TTileState::Failed ||
         state == TTileState::Replug;
}
