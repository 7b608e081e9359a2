// SPDX-License-Identifier: Apache-2.0
// Whether a firmware image suits a device, decided before anything is erased
// from the family tags and version numbers of the device's firmware, its
// bootloader and the image.
#pragma once

#include <cstdint>
#include <string>

// The row of the rule that decides (1 to 10; the first row whose condition
// holds). deviceFamily is the Family the device reported (D), bootloaderVersion
// the Version of its bootloader (B), imageFamily and imageVersion those of the
// image (I, V). Families compare as exact, case-sensitive byte strings.
int CompatibilityRuleRow(bool dontCheckCompatibility, const std::string& deviceFamily,
                         std::uint16_t bootloaderVersion, const std::string& imageFamily,
                         std::uint16_t imageVersion);

// True when the deciding row says compatible.
bool IsCompatibleRule(bool dontCheckCompatibility, const std::string& deviceFamily,
                      std::uint16_t bootloaderVersion, const std::string& imageFamily,
                      std::uint16_t imageVersion);
