// SPDX-License-Identifier: Apache-2.0
// The floor that the protocol's pacing puts under one update: a 1 ms pause
// between the 64-byte chunks of every packet. (A read ends as soon as a
// sector reply is whole, on every link; what a converter chip's latency timer
// adds is the device's time, not pacing.)
#pragma once

#include <cstddef>
#include <cstdint>

// The processor the benchmarks plug in (sector table E).
inline constexpr std::uint32_t BenchProcessor = 0x26013F37;

// Milliseconds of pacing in writing a body of `bodySize` bytes to a device of
// BenchProcessor: its erases, its parts and the closing command.
double PacingFloorMs(std::size_t bodySize);
