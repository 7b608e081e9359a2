// Catalogue messages of the device area's names and batch actions: one place
// for their numbers.
#pragma once

// The update button and progress bar of a device, for assistive technology.
inline constexpr int MsgUpdateButtonName = 187;
inline constexpr int MsgProgressName = 188;
// The overview of tiles and the column of panels.
inline constexpr int MsgOverviewName = 191;
inline constexpr int MsgPanelsName = 192;
// Batch actions on the listed devices.
inline constexpr int MsgUpdateAllWaiting = 193;
inline constexpr int MsgRetryFailed = 194;
