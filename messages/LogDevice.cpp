// SPDX-License-Identifier: Apache-2.0
#include "messages/LogDevice.h"

#include "messages/Language.h"

// Chooses the name a device goes by in the log and puts it into the fixed-width column. Number 7
// with the text "007" is shown as "007", while "7" or an empty text gives plain "7".
std::string DeviceSerialName(std::int32_t number, std::string_view serialText) {
  std::string decimal = std::to_string(number);
  if (serialText.empty() || serialText == decimal) {
    return decimal;
  }
  return std::string(serialText);
}

std::string LogDeviceColumn(const TLogDevice& device) {
  const std::string name = DeviceSerialName(device.Number, device.SerialText);
  if (name == std::to_string(device.Number)) {
    return LogDeviceColumn(device.Number);
  }
  // The column's number field takes the text instead, in the same width.
  std::string format = MessageText(CurrentLanguage, 3);
  if (const std::size_t field = format.find("%7d"); field != std::string::npos) {
    // Only the conversion changes, because a string argument under %7d would make FormatText
    // throw.
    format.replace(field, 3, "%7s");
  }
  return FormatText(format.c_str(), name);
}
