// SPDX-License-Identifier: Apache-2.0
// The user-interface language: from the settings file's "Language" value, or
// from the system's default user-interface language.
#pragma once

#include <QString>
#include <cstdint>

// Windows language id of Russian as used in Russia: the one system language
// that selects the Russian interface.
inline constexpr std::uint16_t LangIdRussianRussia = 0x0419;

// The system's default user-interface language as a Windows language id, 0
// when it has none. The environment variable NXFW_SYSTEM_UI_LANGUAGE (a
// number, "0x0419" or "1049") stands in for the system's setting; otherwise
// the system locale decides: Russian in Russia is 0x0419, Russian in Moldova
// 0x0819, English in the United States 0x0409, anything else 0.
std::uint16_t SystemDefaultUiLanguage();

// "russian" (any letter case) gives 0, "english" 1; any other value, the
// empty one included, gives 0 on a system whose language is 0x0419 and 1
// everywhere else.
int LanguageFromSetting(const QString& value, std::uint16_t systemUiLanguage);
