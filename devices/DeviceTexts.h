// SPDX-License-Identifier: Apache-2.0
// Catalogue messages of the device area's names and batch actions: one place
// for their numbers.
#pragma once

// The update button and progress bar of a device, for assistive technology.
inline constexpr int MsgUpdateButtonName = 198;
inline constexpr int MsgProgressName = 199;
// The overview of tiles and the column of panels.
inline constexpr int MsgOverviewName = 202;
inline constexpr int MsgPanelsName = 203;
// Batch actions on the listed devices.
inline constexpr int MsgUpdateAllWaiting = 204;
inline constexpr int MsgRetryFailed = 205;
