// SPDX-License-Identifier: Apache-2.0
// Reading decimal integers out of a text the way the C library's scanf reads
// "%d", without its undefined behaviour on overflow and without its locale.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Matches `text` (read up to its first zero character) against `pattern`, a
// scanf-style format made of "%d" conversions, white space (matches any run of
// white space, also none) and literal characters (must match exactly).
// Each "%d" skips white space, takes an optional sign and at least one decimal
// digit. Every number is stored in `values` in order, as read, saturated to the
// 64-bit range as strtol does on LP64 systems. Returns how many numbers were
// read; reading stops at the first mismatch or when `values` is full.
int ScanIntegers(const char* text, std::string_view pattern, std::span<std::int64_t> values);

// What glibc's scanf stores for "%d": the low 32 bits of the saturated value.
std::int32_t ScanfIntValue(std::int64_t value);
