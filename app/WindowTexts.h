// Catalogue messages of the main window's own controls: one place for their
// numbers.
#pragma once

inline constexpr int MsgOpenButtonHint = 189;
inline constexpr int MsgLogName = 190;
inline constexpr int MsgSkipCurrent = 195;
// When the last update of a batch ends: done, failed.
inline constexpr int MsgBatchEnded = 196;
inline constexpr int MsgLogShowTimes = 197;
inline constexpr int MsgLogFind = 198;
inline constexpr int MsgLogClearView = 199;
// The devices counted by state, after the caption: waiting, replug,
// updating, done, failed.
inline constexpr int MsgDeviceCounts = 200;
