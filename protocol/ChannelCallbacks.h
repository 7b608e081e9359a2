// SPDX-License-Identifier: Apache-2.0
// The two channel operations that the exchanges need, as callables, so that
// an exchange can run over the real device channel or over a scripted one.
#pragma once

#include <cstdint>
#include <functional>

// Sends `count` bytes; true when all of them were accepted (DeviceWrite).
using TDeviceWriteFn = std::function<bool(const std::uint8_t* data, std::uint32_t count)>;

// Takes one reply of at most `maxBytes` bytes into `buffer` within `timeoutMs`;
// returns the number of bytes placed at its start, 0 when nothing came
// (DeviceRead).
using TDeviceReadFn = std::function<std::uint32_t(std::uint8_t* buffer, std::uint32_t maxBytes,
                                                  std::uint32_t timeoutMs)>;

// Takes in and drops what the device still sends, so that a retry after a
// short, garbled or wrong reply is never answered by the rest of the old one
// (DeviceDiscardQueued).
using TDeviceDiscardFn = std::function<void()>;
