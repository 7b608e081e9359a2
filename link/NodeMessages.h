// SPDX-License-Identifier: Apache-2.0
// The catalogue numbers of the link's lines about device nodes.
#pragma once

// A node refused because it belongs to another device now: node, that
// device's serial text, its USB port.
inline constexpr int NodeOfAnotherDeviceMessage = 187;
// A node refused because it belongs to no device of ours now: node.
inline constexpr int NodeOfNoDeviceMessage = 188;
// Our FTDI device is on the bus but served by no link: its interface has no
// driver (device, interface, interface), or a program claimed it through
// usbfs (device, interface, ": " and the programs holding it, or nothing).
inline constexpr int DeviceUnboundMessage = 189;
inline constexpr int DeviceClaimedMessage = 190;
