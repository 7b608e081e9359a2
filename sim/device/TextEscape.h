// SPDX-License-Identifier: Apache-2.0
#pragma once
// Device texts (serials, version texts, fault texts) may hold any byte.
// Listings and the state folder keep them on one line by escaping the
// backslash, tabs, line ends and other control bytes.

#include <optional>
#include <string>
#include <string_view>

namespace nxdevsim::device {

std::string escapeText(std::string_view text);
std::optional<std::string> unescapeText(std::string_view text);

}  // namespace nxdevsim::device
