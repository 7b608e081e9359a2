// SPDX-License-Identifier: Apache-2.0
// Building firmware images in the loader's format (see FirmwareImageFormat.h),
// for the image tool and for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// An image holding `versionText`, the date fields when `dateText` is given
// (bit 31 set), and `body`, with its size word and checksum filled in. The
// texts are stored as given, without a terminator; nothing is validated
// beyond what the layout can hold. Throws std::length_error when a text is
// longer than 65535 bytes or the image would be longer than 0x7FFFFFFF bytes.
std::vector<std::uint8_t> BuildFirmwareImage(std::string_view versionText,
                                             std::optional<std::string_view> dateText,
                                             std::span<const std::uint8_t> body);

// Recomputes and stores the checksum field of an image of at least 8 bytes,
// over its first size mod 65536 bytes. For tests that change a built image.
void StoreFirmwareImageChecksum(std::span<std::uint8_t> image);
