// SPDX-License-Identifier: Apache-2.0
// Catalogue messages that only the window uses, beyond the ones every front
// end shares: one place for their numbers.
#pragma once

// The file box's notice while no firmware image is ready to be written.
inline constexpr int msgNoImageLoaded = 103;
// Why the update buttons are disabled then, as their tooltip.
inline constexpr int msgLoadImageFirst = 104;
// The log view's button that goes back to the newest lines.
inline constexpr int msgNewestLogLines = 105;
// The log view's filter: its three choices, the title of the list of
// devices, and the toggle's tooltip.
inline constexpr int msgLogAllLines = 157;
inline constexpr int msgLogWithoutPartLines = 158;
inline constexpr int msgLogOnlyDevice = 159;
inline constexpr int msgLogOnlyOneDevice = 160;
inline constexpr int msgLogFilterHint = 161;
// The log's context menu entry that shows the folder of the daily log files,
// and the error line when that cannot be done.
inline constexpr int msgOpenLogFolder = 162;
inline constexpr int msgLogFolderNotOpened = 163;
// Choosing an image file without the file box, and what the firmware labels'
// tooltip says of the image read: where it came from and its SHA-256.
inline constexpr int msgOpenFirmwareImage = 164;
inline constexpr int msgImageOriginHint = 165;
inline constexpr int msgCarriedImageOrigin = 166;
// A device tile's context menu: the History window filtered to its device.
inline constexpr int msgDeviceHistory = 186;
