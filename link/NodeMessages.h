// The catalogue numbers of the link's lines about device nodes.
#pragma once

// A node refused because it belongs to another device now: node, that
// device's serial text, its USB port.
inline constexpr int NodeOfAnotherDeviceMessage = 187;
// A node refused because it belongs to no device of ours now: node.
inline constexpr int NodeOfNoDeviceMessage = 188;
