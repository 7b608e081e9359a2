// SPDX-License-Identifier: Apache-2.0
// Read time-out, read size and number of attempts of every exchange with a
// device. Each reply is taken with exactly one DeviceRead.
#pragma once

#include <cstdint>

struct TExchangeLimits {
  std::uint32_t TimeoutMs;
  std::uint32_t MaxBytes;
  int Attempts;
};

inline constexpr TExchangeLimits kReadFirmwareVersionExchange{100, 1024, 1};
inline constexpr TExchangeLimits kReadLoaderVersionExchange{100, 1024, 1};
inline constexpr TExchangeLimits kReadProcessorIdExchange{500, 1024, 1};
inline constexpr TExchangeLimits kEraseExchange{1000, 14, 3};
inline constexpr TExchangeLimits kWritePartExchange{1000, 14, 3};
// lcFinishSuccess, lcFinishFailure, lcStartApplication: the reply is read and
// not examined.
inline constexpr TExchangeLimits kFinishExchange{100, 1024, 1};
inline constexpr TExchangeLimits kReadVersionTextExchange{2000, 100, 4};
inline constexpr TExchangeLimits kStartBootLoaderExchange{1000, 1024, 1};
