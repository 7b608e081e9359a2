// SPDX-License-Identifier: Apache-2.0
#include "core/SystemLanguage.h"

#include <QLocale>
#include <array>

#include "messages/Language.h"

namespace {

// Works out the system's language id, then picks the interface language from the setting or,
// failing that, from the id. Language and territory must both match a row, so Russian in
// Kazakhstan gives 0 and hence English.
struct TSystemLanguage {
  QLocale::Language Language;
  QLocale::Territory Territory;
  std::uint16_t LangId;
};

constexpr std::array<TSystemLanguage, 3> KnownLanguages{{
    {QLocale::Russian, QLocale::Russia, LangIdRussianRussia},
    {QLocale::Russian, QLocale::Moldova, 0x0819},
    {QLocale::English, QLocale::UnitedStates, 0x0409},
}};

}  // namespace

std::uint16_t SystemDefaultUiLanguage() {
  const QByteArray forced = qgetenv("NXFW_SYSTEM_UI_LANGUAGE");
  if (!forced.isEmpty()) {
    bool ok = false;
    // Base 0 lets the prefix choose: "0x0419" and "1049" both give 1049, but "0419" is taken as
    // octal and fails at the 9. Unusable text falls through to the locale.
    const uint id = QString::fromLatin1(forced).trimmed().toUInt(&ok, 0);
    if (ok && id <= 0xFFFF) {
      return static_cast<std::uint16_t>(id);
    }
  }
  const QLocale system = QLocale::system();
  for (const TSystemLanguage& known : KnownLanguages) {
    if (system.language() == known.Language && system.territory() == known.Territory) {
      return known.LangId;
    }
  }
  return 0;
}

int LanguageFromSetting(const QString& value, std::uint16_t systemUiLanguage) {
  const QString name = value.toLower();
  if (name == QLatin1String("russian")) {
    return LanguageRussian;
  }
  if (name == QLatin1String("english")) {
    return LanguageEnglish;
  }
  return systemUiLanguage == LangIdRussianRussia ? LanguageRussian : LanguageEnglish;
}
