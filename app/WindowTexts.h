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
// Devices counted in the caption besides updating, done and failed, each
// while there are any.
inline constexpr int MsgWaitingCount = 200;
inline constexpr int MsgReplugCount = 201;
// A device left by automatic updating or a batch: the version it holds.
inline constexpr int MsgLeftAsCurrent = 202;
