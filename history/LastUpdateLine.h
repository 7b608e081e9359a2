// SPDX-License-Identifier: Apache-2.0
// The log line that tells, when a device connects, how its last recorded
// update went, in CurrentLanguage.
#pragma once

#include <optional>
#include <string>

#include "history/UpdateRecord.h"

// "Last update 2024-05-01 10:11 UTC at station bench-2: firmware NXSV-10.80,
// completed successfully", or that none is recorded.
std::string LastUpdateLine(const std::optional<TUpdateRecord>& last);
