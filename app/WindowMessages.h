// Catalogue messages that only the window uses, beyond the ones every front
// end shares: one place for their numbers.
#pragma once

// The file box's notice while no firmware image is ready to be written.
inline constexpr int msgNoImageLoaded = 103;
// Why the update buttons are disabled then, as their tooltip.
inline constexpr int msgLoadImageFirst = 104;
// The log view's button that goes back to the newest lines.
inline constexpr int msgNewestLogLines = 105;
