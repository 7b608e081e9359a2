// SPDX-License-Identifier: Apache-2.0
#pragma once
// Status values both stand-in drivers return; 0 is success, the rest follow
// the FTDI driver's numbering.

#include <cstdint>

namespace nxdevsim::client {

inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusInvalidHandle = 1;
inline constexpr uint32_t kStatusDeviceNotFound = 2;
inline constexpr uint32_t kStatusDeviceNotOpened = 3;
inline constexpr uint32_t kStatusIoError = 4;
inline constexpr uint32_t kStatusInvalidParameter = 6;

}  // namespace nxdevsim::client
