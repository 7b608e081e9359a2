// SPDX-License-Identifier: Apache-2.0
// How a device is named in the window and in the device column of its log
// lines: by its number, or by the serial text it was listed by where the
// number does not give that text back.
#include <string>

#include <gtest/gtest.h>

#include "messages/Language.h"
#include "messages/LogDevice.h"

namespace {

struct TNameCase {
  std::int32_t Number;
  const char* SerialText;
  const char* Name;
  int Language;
  const char* Column;
};

class DeviceName : public testing::TestWithParam<TNameCase> {
 protected:
  void TearDown() override { CurrentLanguage = LanguageRussian; }
};

TEST_P(DeviceName, IsTheNumberOrTheTextItWasListedBy) {
  const TNameCase& c = GetParam();
  EXPECT_EQ(DeviceSerialName(c.Number, c.SerialText), c.Name);
  CurrentLanguage = c.Language;
  EXPECT_EQ(LogDeviceColumn(TLogDevice{c.Number, c.SerialText, {}}), c.Column);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceName,
    testing::Values(TNameCase{4201, "4201", "4201", LanguageEnglish, "Device    4201\t"},
                    // Two text serials both read -1; their texts tell them apart.
                    TNameCase{-1, "FT-A1", "FT-A1", LanguageEnglish, "Device   FT-A1\t"},
                    TNameCase{-1, "NX-B2", "NX-B2", LanguageRussian, "Прибор   NX-B2\t"},
                    TNameCase{7, "007", "007", LanguageEnglish, "Device     007\t"},
                    TNameCase{7, "+7", "+7", LanguageEnglish, "Device      +7\t"},
                    TNameCase{-1, "-1", "-1", LanguageEnglish, "Device      -1\t"},
                    TNameCase{-1, "", "-1", LanguageEnglish, "Device      -1\t"},
                    TNameCase{-1, "FTDI-LONG-1234", "FTDI-LONG-1234", LanguageEnglish,
                              "Device FTDI-LONG-1234\t"},
                    // A format sign in a serial text is text.
                    TNameCase{-1, "%d%s", "%d%s", LanguageEnglish, "Device    %d%s\t"},
                    // Only no device at all has the empty column.
                    TNameCase{0, "", "0", LanguageEnglish, "Device -------\t"},
                    TNameCase{0, "0", "0", LanguageEnglish, "Device -------\t"},
                    TNameCase{0, "000", "000", LanguageEnglish, "Device     000\t"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
