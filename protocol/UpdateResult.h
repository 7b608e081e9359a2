// SPDX-License-Identifier: Apache-2.0
// How the end of an update reads: the short status shown for a device and
// the line written to the event log, chosen by the result code and the
// device's last response, in CurrentLanguage.
#pragma once

#include <cstdint>
#include <string>

// "Device is locked" for a locked device, "Firmware and device is not
// compatible", that a protected sector kept the firmware out, "Error N of
// firmware updating", or the success text.
std::string UpdateStatusText(std::int32_t resultCode, std::uint32_t lastResponse);

// The log line of a failed update: "Device settings are protected", "Device
// is not compatible with firmware version", the protected sector's refusal,
// or the error with its elapsed time, code and last response.
std::string UpdateFailureLogText(std::int32_t resultCode, std::uint32_t lastResponse,
                                 std::int32_t elapsedMs);
