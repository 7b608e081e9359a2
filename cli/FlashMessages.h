// Catalogue messages that only nxfwflash uses, beyond the ones every front
// end shares: one place for their numbers.
#pragma once

// A device --skip-recorded leaves alone: when its last recorded update
// started and at which station.
inline constexpr int msgRecordedWithImage = 147;
