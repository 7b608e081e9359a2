// SPDX-License-Identifier: Apache-2.0
#pragma once
// The firmware application's side of the link: it watches the incoming
// bytes for its two text commands. Text has no framing, so a command counts
// when the bytes received so far end with it; anything else (a bootloader
// packet, say) is ignored without a reply.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nxdevsim::device {

enum class TextCommand { ReadVersion, StartBootLoader };

struct TextCommandName {
  std::string_view text;
  TextCommand command;
};

inline constexpr std::array<TextCommandName, 2> kTextCommands{{
    {"FL_READ_VERSION$", TextCommand::ReadVersion},
    {"START_BOOT_LOADER", TextCommand::StartBootLoader},
}};

// The first bytes of the reply to START_BOOT_LOADER.
inline constexpr std::string_view kBootStarted = "STARTED";
inline constexpr std::string_view kBootRefused = "START ERROR";

class FirmwareResponder {
 public:
  std::vector<TextCommand> feed(std::span<const uint8_t> bytes);
  void reset() { window_.clear(); }

 private:
  std::string window_;
};

}  // namespace nxdevsim::device
