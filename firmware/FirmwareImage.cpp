// SPDX-License-Identifier: Apache-2.0
#include "firmware/FirmwareImage.h"

#include <span>

#include "firmware/FirmwareImageFormat.h"
#include "messages/Language.h"

namespace {
constexpr int MsgDateDecodingError = 32;
}

bool ParseFirmwareImage(std::vector<std::uint8_t>& image, TFirmwareVersion& version,
                        TFirmwareBlockList& blocks, const ImageErrorSink& logError) {
  const auto report = [&logError](int message) {
    if (logError) {
      logError(MessageText(CurrentLanguage, message));
    }
  };

  TFirmwareImageHeader header;
  const ImageHeaderStatus status = ReadFirmwareImageHeader(image, header);
  if (status != ImageHeaderStatus::Ok) {
    report(ImageHeaderMessage(status));
    return false;
  }

  // The stored text has no terminator; c_str() ends it, and a zero byte
  // inside it ends it earlier, as for any C text.
  if (!version.Parse(header.VersionText.c_str())) {
    return false;
  }

  version.Date = 0;
  if (header.DateText) {
    double date = 0;
    if (DecodeFirmwareDate(header.DateText->c_str(), date)) {
      version.Date = date;
    } else {
      report(MsgDateDecodingError);
    }
  }

  blocks.push_back(MakeFirmwareBlock(-1, std::span(image).subspan(header.BodyOffset)));
  return true;
}
