// SPDX-License-Identifier: Apache-2.0
// Who a log line is about. A device is told by its number, the serial text
// read as a decimal number; a serial text that is not such a number (every
// text serial gives -1) or not its plain decimal form ("007" gives 7) names
// the device by the text itself, so that no two devices read alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TLogDevice {
  std::int32_t Number = 0;  // 0: the line belongs to no device
  std::string SerialText;   // as the driver listed the device; may be empty
  std::string Port;         // the USB port path where the link tells it; may be empty
};

// What the window shows for a device: the number in decimal, or the serial
// text where that is not the number's decimal form.
std::string DeviceSerialName(std::int32_t number, std::string_view serialText);

// The device column that starts a log line, in CurrentLanguage: message 3
// with the device's name in its seven-character field, or message 4 for no
// device.
std::string LogDeviceColumn(const TLogDevice& device);
