// SPDX-License-Identifier: Apache-2.0
// Catalogue messages of the main window's own controls: one place for their
// numbers.
#pragma once

inline constexpr int MsgOpenButtonHint = 200;
inline constexpr int MsgLogName = 201;
inline constexpr int MsgSkipCurrent = 206;
// When the last update of a batch ends: done, failed.
inline constexpr int MsgBatchEnded = 207;
inline constexpr int MsgLogShowTimes = 208;
inline constexpr int MsgLogFind = 209;
inline constexpr int MsgLogClearView = 210;
// Devices counted in the caption besides updating, done and failed, each
// while there are any.
inline constexpr int MsgWaitingCount = 211;
inline constexpr int MsgReplugCount = 212;
// A device left by automatic updating or a batch: the version it holds.
inline constexpr int MsgLeftAsCurrent = 213;
