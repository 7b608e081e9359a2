// SPDX-License-Identifier: Apache-2.0
// The latency timer of a ttyUSB node's converter, as the kernel driver shows
// it in sysfs (the usb-serial port's `latency_timer`, in milliseconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The value for the node (e.g. /dev/ttyUSB0); nothing when the node has no
// such attribute (another driver, a pseudo-terminal) or it cannot be read.
std::optional<std::uint32_t> ReadLatencyTimer(const std::string& node);

// Where a user sets it by hand: /sys/bus/usb-serial/devices/ttyUSB0/latency_timer.
std::string LatencyTimerPath(const std::string& node);
