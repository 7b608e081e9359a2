// SPDX-License-Identifier: Apache-2.0
// Checking a firmware image and cutting it into a block for the flash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareVersion.h"

// Receives the loader's error lines (red in the log), already in
// CurrentLanguage and without a device column: messages 34, 33 and 32.
using ImageErrorSink = std::function<void(const std::string& line)>;

// Checks `image` (the caller's private copy; its checksum field is zeroed in
// place) and its length L = image.size(): size word, checksum over the first
// L mod 65536 bytes, version text, optional date text. On success fills
// `version` (its Date from the date text, 0 without one or when the date text
// is bad: that logs message 32 but the load still succeeds) and appends one
// block with Address -1 holding a copy of the body.
// Returns false for a wrong size or a header running past the end
// (message 34), a checksum mismatch (message 33), or a version text that
// TFirmwareVersion::Parse rejects (no message of its own; `version` then
// holds Parse's mixture). Throws EFirmwareBlockTooBig, after `version` has
// been filled, when the body is larger than MaxFirmwareBlockSize.
// `logError` may be empty.
bool ParseFirmwareImage(std::vector<std::uint8_t>& image, TFirmwareVersion& version,
                        TFirmwareBlockList& blocks, const ImageErrorSink& logError);
