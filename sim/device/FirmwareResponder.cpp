// SPDX-License-Identifier: Apache-2.0
#include "sim/device/FirmwareResponder.h"

namespace nxdevsim::device {
namespace {

// Longer than any command; older bytes can no longer be part of one.
constexpr size_t kWindowBytes = 64;

}  // namespace

std::vector<TextCommand> FirmwareResponder::feed(std::span<const uint8_t> bytes) {
  std::vector<TextCommand> found;
  for (uint8_t b : bytes) {
    window_ += static_cast<char>(b);
    for (const auto& c : kTextCommands) {
      if (std::string_view(window_).ends_with(c.text)) {
        found.push_back(c.command);
        window_.clear();
        break;
      }
    }
    if (window_.size() > kWindowBytes) {
      window_.erase(0, window_.size() - kWindowBytes / 2);
    }
  }
  return found;
}

}  // namespace nxdevsim::device
