// SPDX-License-Identifier: Apache-2.0
// Catalogue texts of the device links (messages/Language.cpp).
#pragma once

// "%s (device %s): the latency timer of its USB converter is %d ms, ...":
// node, serial text, the timer twice, the attribute's path.
inline constexpr int MessageSlowLatencyTimer = 193;
