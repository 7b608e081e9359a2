// SPDX-License-Identifier: Apache-2.0
// Whole-file reading and writing for fwpack, with messages fit for the user.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads the whole file; at most `maxBytes`. False with a message in `error`
// when it cannot be read or is larger.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& data,
                   std::string& error);

// Writes `data` to a temporary file beside `path` and renames it over `path`,
// so a failed run never leaves a partial file under the final name.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data,
                    std::string& error);
