// SPDX-License-Identifier: Apache-2.0
#include "protocol/Compatibility.h"

#include <array>

namespace {

struct TInputs {
  bool DontCheck;
  const std::string& D;  // device firmware family
  std::uint16_t B;       // bootloader version
  const std::string& I;  // image family
  std::uint16_t V;       // image version
};

// Bootloaders from 1.04 on take only images from 9.00 on, older ones only
// images below 9.00, in these two families.
constexpr std::uint16_t kNewBootloader = 104;
constexpr std::uint16_t kNewFirmware = 900;
// The first image version that runs on the Wi-Fi device.
constexpr std::uint16_t kFirstWifiImage = 304;

bool BoundToBootloader(const TInputs& in) {
  return in.D == "NXSV" || in.D == "ZOLT";
}

struct TRuleRow {
  bool (*Holds)(const TInputs&);
  bool Compatible;
};

// Tried in order; the first row that holds decides.
constexpr std::array<TRuleRow, 10> kRules{{
    {[](const TInputs& in) { return in.DontCheck; }, true},
    {[](const TInputs& in) {
       return BoundToBootloader(in) && in.B < kNewBootloader && in.V >= kNewFirmware;
     },
     false},
    {[](const TInputs& in) {
       return BoundToBootloader(in) && in.B >= kNewBootloader && in.V < kNewFirmware;
     },
     false},
    {[](const TInputs& in) { return in.D == in.I; }, true},
    {[](const TInputs& in) { return in.D == "NXSV" && in.I == "ZOLT"; }, true},
    {[](const TInputs& in) { return in.D == "ZOLT" && in.I == "NXSV"; }, true},
    {[](const TInputs& in) { return in.D.empty(); }, true},
    {[](const TInputs& in) { return in.D == "unk"; }, true},
    {[](const TInputs& in) { return in.D == "WLAN" && in.I == "NXWF" && in.V >= kFirstWifiImage; },
     true},
    {[](const TInputs&) { return true; }, false},
}};

}  // namespace

int CompatibilityRuleRow(bool dontCheckCompatibility, const std::string& deviceFamily,
                         std::uint16_t bootloaderVersion, const std::string& imageFamily,
                         std::uint16_t imageVersion) {
  const TInputs in{dontCheckCompatibility, deviceFamily, bootloaderVersion, imageFamily,
                   imageVersion};
  for (std::size_t row = 0; row < kRules.size(); ++row) {
    if (kRules[row].Holds(in)) {
      return static_cast<int>(row) + 1;
    }
  }
  return static_cast<int>(kRules.size());  // unreachable: the last row always holds
}

bool IsCompatibleRule(bool dontCheckCompatibility, const std::string& deviceFamily,
                      std::uint16_t bootloaderVersion, const std::string& imageFamily,
                      std::uint16_t imageVersion) {
  const int row = CompatibilityRuleRow(dontCheckCompatibility, deviceFamily, bootloaderVersion,
                                       imageFamily, imageVersion);
  return kRules[static_cast<std::size_t>(row) - 1].Compatible;
}
