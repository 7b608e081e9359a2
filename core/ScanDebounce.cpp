// SPDX-License-Identifier: Apache-2.0
#include "core/ScanDebounce.h"

#include <algorithm>

std::chrono::milliseconds TScanDebounce::DelayAfterChange(TClock::time_point now) {
  if (!FirstUnserved) {
    FirstUnserved = now;
  }
  const auto untilCeiling =
      std::chrono::ceil<std::chrono::milliseconds>(*FirstUnserved + Ceiling - now);
  // With changes at 0 and 450 ms, 50 ms remain to the ceiling, so 50 is returned, not 100.
  return std::clamp(untilCeiling, std::chrono::milliseconds{0}, Quiet);
}
